// A class statement as the script's last statement: its register is part of
// the frame, so the class is released with the VM (the sanitizer build's
// leak check sees it otherwise).
print(typeof (class {}) + "\n")   // expect: class
class A {}
