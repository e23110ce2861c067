// Names of the base library beside its functions.
print(typeof dummy + " " + dummy() + " " + dummy(1, "two", [3]) + "\n")   // expect: function null null
print(_versionnumber_ + " " + typeof _versionnumber_ + "\n")               // expect: 320 integer
print(_version_ + "\n")                                                     // expect: Squirrel 3.2 stable

// collectgarbage() returns the number of reference cycles it freed.
collectgarbage()
function pair() { local a = {}, b = {}; a.b <- b; b.a <- a }
pair(); pair()
print(collectgarbage() + " " + collectgarbage() + "\n")                    // expect: 2 0
function loop() { local a = []; a.append(a) }
loop()
print(collectgarbage() + "\n")                                              // expect: 1
