// \m followed by two characters matches from the first, an opening
// delimiter, to the second that closes it, nested pairs included.
local text = "123 Test; doSomething(str, getTemp(), (a+(b/c)));"
local m = regexp(@"\m()").search(text)
print(text.slice(m.begin, m.end) + "\n")                              // expect: (str, getTemp(), (a+(b/c)))
local call = regexp(@"(\w+)\m()").capture(text)
print(text.slice(call[1].begin, call[1].end) + " " + call[0].end + "\n")  // expect: doSomething 48
print(regexp(@"\m{}").match("{a{b}c}") + " " + regexp(@"\m{}").match("{a{b}c") + "\n")   // expect: true false
