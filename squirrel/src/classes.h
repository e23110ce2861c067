// Classes and instances: members, their descriptors, inheritance.
#pragma once
#include "state.h"

SQClass* class_new(SQVM* v, SQClass* base, const SQObject& attrs);
void class_newmember(SQVM* v, SQClass* c, const SQObject& key, const SQObject& val, const SQObject* attrs,
                     bool isStatic, bool raw = false, bool quiet = false);
bool class_get(SQClass* c, const SQObject& key, Val& out);
SQInstance* instance_new(SQVM* v, SQClass* c);
bool instance_get(SQInstance* i, const SQObject& key, Val& out);
SQInteger member_lookup(SQFunctionProto* p, const Instr* at, SQClass* c, const SQObject& key);
// The descriptor of constant `key` on an instance of `c` at instruction `at`
// (-1: not a member): from the site's cache when it last saw this class, or
// a member of an ancestor whose descriptors `c` shares.
inline SQInteger member_desc(SQFunctionProto* p, const Instr* at, SQClass* c, const SQObject& key) {
    if (!p->memberCache.empty()) {
        MemberCache& mc = p->memberCache[(size_t)(at - p->code.data())];
        if (mc.cls == c->serial) return mc.desc;
        if (mc.shared && c->sharesDescriptors(mc.shared)) {
            mc.cls = c->serial;
            return mc.desc;
        }
    }
    return member_lookup(p, at, c, key);
}
bool instance_set(SQInstance* i, const SQObject& key, const SQObject& val);
bool class_isderived(SQClass* c, SQClass* base);
