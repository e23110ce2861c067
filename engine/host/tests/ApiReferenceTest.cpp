// The script-API reference (docs/api.md) names everything a script can
// reach: this test opens the engine's VM with every module, walks the root
// table and fails for each class, member, function or constant the
// reference does not mention. Names that a VM without engine modules already
// has (the base, math and string libraries) are left out.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/SoundBindings.h"
#include "geometry/GeometryBindings.h"
#include "graphics/GraphicsBindings.h"
#include "graphics/VideoBindings.h"
#include "host/SystemBindings.h"
#include "input/InputBindings.h"
#include "io/FileBindings.h"
#include "io/StreamBindings.h"
#include "io/ZStreamBindings.h"
#include "script/tests/ScriptTestHost.h"

namespace {

struct Member {
    std::string name;
    bool isConstant = false;
    SQInteger value = 0;
};

struct RootNames {
    std::map<std::string, std::vector<Member>> classes;  // own members, not inherited ones
    std::set<std::string> functions;
    std::map<std::string, SQInteger> constants;
    std::set<std::string> all;
};

std::string KeyAt(HSQUIRRELVM v, SQInteger idx) {
    const SQChar* s = nullptr;
    if (sq_gettype(v, idx) != OT_STRING || SQ_FAILED(sq_getstring(v, idx, &s))) return {};
    return s;
}

// The value at `idx` is also the base class's member `key` (inherited unchanged).
bool InheritedFrom(HSQUIRRELVM v, SQInteger valueIdx, SQInteger baseIdx, const std::string& key) {
    if (sq_gettype(v, baseIdx) != OT_CLASS) return false;
    HSQOBJECT mine;
    sq_getstackobj(v, valueIdx, &mine);
    sq_pushstring(v, key.c_str(), -1);
    if (SQ_FAILED(sq_rawget(v, baseIdx < 0 ? baseIdx - 1 : baseIdx))) return false;
    HSQOBJECT theirs;
    sq_getstackobj(v, -1, &theirs);
    sq_pop(v, 1);
    return mine._type == theirs._type && mine._unVal.raw == theirs._unVal.raw;
}

std::vector<Member> ClassMembers(HSQUIRRELVM v) {
    // class on the stack top
    std::vector<Member> members;
    sq_getbase(v, -1);  // base class or null
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -3))) {
        const std::string key = KeyAt(v, -2);
        if (!key.empty() && !InheritedFrom(v, -1, -4, key)) {  // class, base, iterator, key, value
            Member m{key};
            if (sq_gettype(v, -1) == OT_INTEGER) {
                m.isConstant = true;
                sq_getinteger(v, -1, &m.value);
            }
            members.push_back(m);
        }
        sq_pop(v, 2);
    }
    sq_pop(v, 2);  // iterator, base
    return members;
}

RootNames WalkRoot(HSQUIRRELVM v) {
    RootNames names;
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
        const std::string key = KeyAt(v, -2);
        names.all.insert(key);
        switch (sq_gettype(v, -1)) {
        case OT_CLASS: names.classes[key] = ClassMembers(v); break;
        case OT_NATIVECLOSURE:
        case OT_CLOSURE: names.functions.insert(key); break;
        case OT_INTEGER: sq_getinteger(v, -1, &names.constants[key]); break;
        default: break;
        }
        sq_pop(v, 2);
    }
    sq_settop(v, top);
    return names;
}

std::string ReadReference() {
    std::ifstream in(CALDRA_API_REFERENCE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "`name" not followed by another name character: `name`, `name(...)`.
bool MentionsCode(const std::string& text, const std::string& name) {
    const std::string token = "`" + name;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
        const size_t end = at + token.size();
        if (end >= text.size() || !IsNameChar(text[end])) return true;
    }
    return false;
}

// A line holding `name` and the value as a number of its own.
bool ListsConstant(const std::string& text, const std::string& name, SQInteger value) {
    const std::string code = "`" + name + "`";
    const std::string number = std::to_string(value);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(code) == std::string::npos) continue;
        for (size_t at = line.find(number); at != std::string::npos; at = line.find(number, at + 1)) {
            const bool startOk = at == 0 || (!IsNameChar(line[at - 1]) && line[at - 1] != '-');
            const size_t end = at + number.size();
            const bool endOk = end >= line.size() || !IsNameChar(line[end]);
            if (startOk && endOk) return true;
        }
    }
    return false;
}

// The section of a class: from a heading whose first code span is the class
// name to the next heading of the same or a higher level.
std::string ClassSection(const std::string& text, const std::string& cls) {
    std::istringstream lines(text);
    std::string section;
    size_t level = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t hashes = line.find_first_not_of('#');
        const bool heading = hashes != std::string::npos && hashes > 0 && line[hashes] == ' ';
        if (level > 0 && heading && hashes <= level) break;
        if (level > 0) section += line + "\n";
        if (level == 0 && heading && line.find("`" + cls + "`", hashes) == hashes + 1) level = hashes;
    }
    return section;
}

class ApiReference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        {
            ScriptTestHost bare({});
            ASSERT_TRUE(bare.isOpen());
            baseline = WalkRoot(bare.vm()).all;
        }
        ScriptTestHost host({&GeometryModule, &StreamModule, &CanvasModule, &FileModule, &VideoModule,
                             &SoundModule, &InputModule, &ZStreamModule, &SystemModule});
        ASSERT_TRUE(host.isOpen());
        engine = WalkRoot(host.vm());
        reference = ReadReference();
    }

    static std::set<std::string> baseline;
    static RootNames engine;
    static std::string reference;
};

std::set<std::string> ApiReference::baseline;
RootNames ApiReference::engine;
std::string ApiReference::reference;

TEST_F(ApiReference, ReferenceIsThere) {
    ASSERT_FALSE(reference.empty()) << "cannot read " << CALDRA_API_REFERENCE;
    // the engine registers something of every kind
    EXPECT_FALSE(engine.classes.empty());
    EXPECT_FALSE(engine.functions.empty());
    EXPECT_FALSE(engine.constants.empty());
}

TEST_F(ApiReference, EveryClassAndMemberIsDocumented) {
    std::vector<std::string> missing;
    for (const auto& [cls, members] : engine.classes) {
        if (baseline.count(cls)) continue;
        const std::string section = ClassSection(reference, cls);
        if (section.empty()) {
            missing.push_back("class " + cls + " (no heading with `" + cls + "`)");
            continue;
        }
        for (const Member& m : members) {
            const bool documented = m.isConstant ? ListsConstant(section, m.name, m.value) : MentionsCode(section, m.name);
            if (!documented)
                missing.push_back(m.isConstant ? "constant " + cls + "." + m.name + " = " + std::to_string(m.value)
                                               : "member " + cls + "." + m.name);
        }
    }
    std::string list;
    for (const auto& name : missing) list += "\n  " + name;
    EXPECT_TRUE(missing.empty()) << "not in docs/api.md:" << list;
}

TEST_F(ApiReference, EveryFunctionIsDocumented) {
    std::string list;
    for (const auto& name : engine.functions)
        if (!baseline.count(name) && !MentionsCode(reference, name)) list += "\n  function " + name;
    EXPECT_TRUE(list.empty()) << "not in docs/api.md:" << list;
}

TEST_F(ApiReference, EveryConstantIsListedWithItsValue) {
    std::string list;
    for (const auto& [name, value] : engine.constants)
        if (!baseline.count(name) && !ListsConstant(reference, name, value))
            list += "\n  constant " + name + " = " + std::to_string(value);
    EXPECT_TRUE(list.empty()) << "not in docs/api.md with its value:" << list;
}

}  // namespace
