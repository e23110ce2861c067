// A name that is neither a local nor a member of `this` is written in the
// root table when the root table has it, as it is read: plain assignment and
// every compound form, from methods, table functions and closures.
g <- 0
class Writer {
    function assign() { g = 5 }
    function compound() { g += 10; g -= 1; g *= 2; g /= 7; g %= 3 }
    function increments() { g++; ++g; local old = g--; --g; return old }
}
local w = Writer()
w.assign();       print(g + "\n")             // expect: 5
w.compound();     print(g + "\n")             // expect: 1
print(w.increments() + " " + g + "\n")        // expect: 3 1

local tab = { function set(v) { g = v; return g } }
print(tab.set(8) + " " + g + "\n")            // expect: 8 8
local closure = function() { return function() { g = "inner"; } }()
closure()
print(g + "\n")                               // expect: inner

// a member of `this` comes first: the root's slot is not touched
g = 0
class Owner { g = 1; function set() { g = 2; g++; return g } }
print(Owner().set() + " " + ::g + "\n")       // expect: 3 0

// _set that declines with `throw null` hands the name on to the root table;
// one that takes it keeps it
class Declines { function _set(k, v) { throw null } function set() { g = "root" } }
Declines().set()
print(g + "\n")                               // expect: root
class Takes { seen = null; function _set(k, v) { ::print("_set " + k + "\n") } function set() { g = 1 } }
Takes().set()                                 // expect: _set g
print(g + "\n")                               // expect: root

// a name the root table lacks is still an error
class Missing { function set() { nowhere = 1 } }
try { Missing().set() } catch (e) print(e + "\n")   // expect: the index 'nowhere' does not exist
try { (function() { nowhere += 1 })() } catch (e) print(e + "\n")   // expect: the index 'nowhere' does not exist
