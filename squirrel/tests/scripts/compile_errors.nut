// The compiler's messages for code it rejects: each source is compiled with
// compilestring and its error printed.
foreach (src in [
    // `base` names the base class of a method; no assignment form takes it
    "class A {} class B extends A { function f() { base = 3 } }",
    "class A {} class B extends A { function f() { base += 3 } }",
    "class A {} class B extends A { function f() { base -= 3 } }",
    "class A {} class B extends A { function f() { base <- 3 } }",
    "class A {} class B extends A { function f() { base++ } }",
    "class A {} class B extends A { function f() { --base } }",
    // outside a class body `constructor` is a name, in a table literal a method
    "local t = { constructor = 3 };",
]) {
    try { compilestring(src); print("compiles: " + src + "\n") } catch (e) { print(e + "\n") }
}
// expect: 'base' cannot be modified
// expect: 'base' cannot be modified
// expect: 'base' cannot be modified
// expect: 'base' cannot be modified
// expect: 'base' cannot be modified
// expect: 'base' cannot be modified
// expect: expected '('
