// Running out of stack is an error like any other: it can be caught, and
// uncaught it is reported.
function deeper(n) { return deeper(n + 1) + 1 }
try { deeper(0) } catch (e) print(e + "\n")   // expect: stack overflow
deeper(0)
// expect runtime error: stack overflow
