/*
 * Fakes the host's descriptor services over one FakeDescriptors object, which the captureless
 * suite lambdas reach through the static current pointer set by the constructor. Registry entries
 * and action descriptors are FakeDescriptor copies, counted in liveDescriptors. A recorded step
 * travels as a flat byte serialisation inside a host handle. record() places such a handle in
 * parameters before Start, and the read procs deserialise it into a token that is walked key by
 * key. The write procs collect a step that closeWriteDescriptorProc serialises into a fresh host
 * handle.
 */
#include "fake_descriptors.h"

#include <algorithm>
#include <cstring>

namespace qmtest {

// Set by the newest constructor. Every suite and proc below dereferences it, so a FakeDescriptors
// must be alive during any plug-in call that uses them.
FakeDescriptors* FakeDescriptors::current = nullptr;

namespace {

constexpr SPErr kNoSuchKey = -1715;
constexpr OSErr kWrongType = -1700;

FakeDescriptor* asDescriptor(PIActionDescriptor d) { return reinterpret_cast<FakeDescriptor*>(d); }

// A read session. step is a private copy of the handle's descriptor, and next is the index of the
// key getKeyProc returns next. at is the key it returned last, null before the first; it points
// into step.items, which is not changed after opening.
struct ReadToken {
    FakeDescriptor step;
    size_t next = 0;
    const std::pair<DescriptorKeyID, DescriptorValue>* at = nullptr;
};
struct WriteToken {
    FakeDescriptor step;
};
ReadToken* asRead(PIReadDescriptor t) { return reinterpret_cast<ReadToken*>(t); }
WriteToken* asWrite(PIWriteDescriptor t) { return reinterpret_cast<WriteToken*>(t); }

template <typename T>
void append(std::vector<char>& bytes, const T& v) {
    const char* p = reinterpret_cast<const char*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
}
// Copies a T out of bytes at position at and advances at; it fails without moving when fewer than
// sizeof(T) bytes remain.
template <typename T>
bool take(const std::vector<char>& bytes, size_t& at, T& v) {
    if (at + sizeof v > bytes.size()) return false;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    at += sizeof v;
    return true;
}

// Each item becomes key, type, then the payload. Integer, double and Boolean payloads are stored
// raw; every other type gets a uint32 length followed by the text bytes. Fields follow their
// in-memory representation with nothing between them.
std::vector<char> serialise(const FakeDescriptor& d) {
    std::vector<char> bytes;
    for (const auto& [key, value] : d.items) {
        append(bytes, key);
        append(bytes, value.type);
        switch (value.type) {
            case typeInteger: append(bytes, value.integer); break;
            case typeFloat: append(bytes, value.number); break;
            case typeBoolean: append(bytes, value.boolean); break;
            default:
                append(bytes, uint32(value.text.size()));
                bytes.insert(bytes.end(), value.text.begin(), value.text.end());
                break;
        }
    }
    return bytes;
}

FakeDescriptor deserialise(const std::vector<char>& bytes) {
    FakeDescriptor d;
    size_t at = 0;
    DescriptorKeyID key;
    DescriptorValue value;
    // Reading stops at the first key or type that does not fit completely, so trailing partial
    // bytes are dropped.
    while (take(bytes, at, key) && take(bytes, at, value.type)) {
        switch (value.type) {
            case typeInteger: take(bytes, at, value.integer); break;
            case typeFloat: take(bytes, at, value.number); break;
            case typeBoolean: take(bytes, at, value.boolean); break;
            default: {
                uint32 n = 0;
                take(bytes, at, n);
                // A length past the end is clamped to the bytes left, e.g. n = 10 with 4 bytes
                // remaining takes 4.
                n = uint32(std::min<size_t>(n, bytes.size() - at));
                value.text.assign(bytes.data() + at, n);
                at += n;
            }
        }
        d.items.emplace_back(key, value);
    }
    return d;
}

// The value of the key the read token stands on, when it has the wanted type and may be read.
const DescriptorValue* currentValue(PIReadDescriptor token, DescType type) {
    const ReadToken* t = asRead(token);
    // Null when no key has been read yet or the type differs. unreadable lets a test make a
    // present, correctly typed key fail, and callers report all three cases as kWrongType.
    if (!t || !t->at || t->at->second.type != type) return nullptr;
    if (FakeDescriptors::current->unreadable.count(t->at->first)) return nullptr;
    return &t->at->second;
}

// Shared getter. It returns kNoSuchKey for a null descriptor or an absent key, and kWrongType when
// the stored type differs. The value is copied through the member pointer only when out is
// non-null.
template <typename T>
SPErr getTyped(PIActionDescriptor d, DescriptorKeyID key, DescType type, T DescriptorValue::*field, T* out) {
    const DescriptorValue* v = d ? asDescriptor(d)->find(key) : nullptr;
    if (!v) return kNoSuchKey;
    if (v->type != type) return kWrongType;
    if (out) *out = v->*field;
    return 0;
}

}  // namespace

// Linear search returning the first match, or null.
const DescriptorValue* FakeDescriptor::find(DescriptorKeyID key) const {
    for (const auto& item : items)
        if (item.first == key) return &item.second;
    return nullptr;
}

// A present key keeps its position and takes the new value; a new key goes to the end, so keys()
// reports insertion order.
void FakeDescriptor::put(DescriptorKeyID key, const DescriptorValue& value) {
    for (auto& item : items)
        if (item.first == key) {
            item.second = value;
            return;
        }
    items.emplace_back(key, value);
}

void FakeDescriptor::putInteger(DescriptorKeyID key, int32 v) {
    DescriptorValue value;
    value.type = typeInteger;
    value.integer = v;
    put(key, value);
}
void FakeDescriptor::putFloat(DescriptorKeyID key, double v) {
    DescriptorValue value;
    value.type = typeFloat;
    value.number = v;
    put(key, value);
}
void FakeDescriptor::putBoolean(DescriptorKeyID key, Boolean v) {
    DescriptorValue value;
    value.type = typeBoolean;
    value.boolean = v;
    put(key, value);
}
// Stored as typeChar with the bytes kept as given, so a Pascal string keeps its length byte.
void FakeDescriptor::putText(DescriptorKeyID key, const std::string& bytes) {
    DescriptorValue value;
    value.type = typeChar;
    value.text = bytes;
    put(key, value);
}

std::vector<DescriptorKeyID> FakeDescriptor::keys() const {
    std::vector<DescriptorKeyID> k;
    for (const auto& item : items) k.push_back(item.first);
    return k;
}

FakeDescriptors::FakeDescriptors(FakeHost& h) : host(h) {
    // The lambdas below capture nothing, so they can serve as plain function pointers; they find
    // this object through current.
    current = this;

    // Stores a copy, so the caller still frees d. A second Register under the same key replaces
    // both the entry and its persistence flag.
    registrySuite.Register = [](const char* key, PIActionDescriptor d, Boolean isPersistent) -> SPErr {
        if (!key || !d) return kNoSuchKey;
        current->registry[key] = *asDescriptor(d);
        current->persistent[key] = isPersistent != 0;
        return 0;
    };
    registrySuite.Erase = [](const char* key) -> SPErr { return current->registry.erase(key) ? 0 : kNoSuchKey; };
    // Clears *d first so that a miss leaves it null, and looks up a null key as the empty string.
    // Each hit hands out a new copy that Free releases and liveDescriptors counts.
    registrySuite.Get = [](const char* key, PIActionDescriptor* d) -> SPErr {
        if (d) *d = nullptr;
        auto it = current->registry.find(key ? key : "");
        if (it == current->registry.end()) return kNoSuchKey;
        ++current->liveDescriptors;
        *d = reinterpret_cast<PIActionDescriptor>(new FakeDescriptor(it->second));
        return 0;
    };

    descriptorSuite.Make = [](PIActionDescriptor* d) -> SPErr {
        ++current->liveDescriptors;
        *d = reinterpret_cast<PIActionDescriptor>(new FakeDescriptor);
        return 0;
    };
    // Decrements for every call, so liveDescriptors is zero again only when each Make and Get has
    // been matched by one Free.
    descriptorSuite.Free = [](PIActionDescriptor d) -> SPErr {
        --current->liveDescriptors;
        delete asDescriptor(d);
        return 0;
    };
    descriptorSuite.HasKey = [](PIActionDescriptor d, DescriptorKeyID key, Boolean* has) -> SPErr {
        *has = asDescriptor(d)->find(key) != nullptr;
        return 0;
    };
    descriptorSuite.PutInteger = [](PIActionDescriptor d, DescriptorKeyID key, int32 v) -> SPErr {
        asDescriptor(d)->putInteger(key, v);
        return 0;
    };
    descriptorSuite.PutFloat = [](PIActionDescriptor d, DescriptorKeyID key, double v) -> SPErr {
        asDescriptor(d)->putFloat(key, v);
        return 0;
    };
    descriptorSuite.PutBoolean = [](PIActionDescriptor d, DescriptorKeyID key, Boolean v) -> SPErr {
        asDescriptor(d)->putBoolean(key, v);
        return 0;
    };
    // A null text is stored as an empty string.
    descriptorSuite.PutString = [](PIActionDescriptor d, DescriptorKeyID key, const char* text) -> SPErr {
        asDescriptor(d)->putText(key, text ? text : "");
        return 0;
    };
    descriptorSuite.GetInteger = [](PIActionDescriptor d, DescriptorKeyID key, int32* v) -> SPErr {
        return getTyped(d, key, typeInteger, &DescriptorValue::integer, v);
    };
    descriptorSuite.GetFloat = [](PIActionDescriptor d, DescriptorKeyID key, double* v) -> SPErr {
        return getTyped(d, key, typeFloat, &DescriptorValue::number, v);
    };
    descriptorSuite.GetBoolean = [](PIActionDescriptor d, DescriptorKeyID key, Boolean* v) -> SPErr {
        return getTyped(d, key, typeBoolean, &DescriptorValue::boolean, v);
    };
    // Measures by copying the text out through getTyped; the length counts no terminator.
    descriptorSuite.GetStringLength = [](PIActionDescriptor d, DescriptorKeyID key, uint32* n) -> SPErr {
        std::string text;
        const SPErr e = getTyped(d, key, typeChar, &DescriptorValue::text, &text);
        if (e == 0) *n = uint32(text.size());
        return e;
    };
    descriptorSuite.GetString = [](PIActionDescriptor d, DescriptorKeyID key, char* out, uint32 max) -> SPErr {
        std::string text;
        const SPErr e = getTyped(d, key, typeChar, &DescriptorValue::text, &text);
        // With max == 0 nothing is written and the lookup's result is returned. Otherwise the text
        // is cut to max - 1 bytes and terminated, e.g. abcdef with max 4 gives abc and still
        // returns 0.
        if (e != 0 || max == 0) return e;
        const size_t n = std::min<size_t>(text.size(), max - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return 0;
    };

    // A null handle yields a null token without counting, and the key array argument is ignored.
    // The token holds its own deserialised copy, so it does not depend on the handle after
    // opening.
    readProcs.openReadDescriptorProc = [](PIDescriptorHandle h, DescriptorKeyID*) -> PIReadDescriptor {
        if (!h) return nullptr;
        ++current->openReadTokens;
        auto* t = new ReadToken;
        t->step = deserialise(reinterpret_cast<FakeHost::HandleData*>(h)->bytes);
        return reinterpret_cast<PIReadDescriptor>(t);
    };
    readProcs.closeReadDescriptorProc = [](PIReadDescriptor t) -> OSErr {
        --current->openReadTokens;
        delete asRead(t);
        return noErr;
    };
    readProcs.getKeyProc = [](PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32* flags) -> Boolean {
        ReadToken* t = asRead(token);
        // Returns false once every key has been visited. Keys come in stored order, and flags are
        // always 0.
        if (t->next >= t->step.items.size()) return false;
        t->at = &t->step.items[t->next++];
        *key = t->at->first;
        *type = t->at->second.type;
        if (flags) *flags = 0;
        return true;
    };
    readProcs.getIntegerProc = [](PIReadDescriptor t, int32* v) -> OSErr {
        const DescriptorValue* value = currentValue(t, typeInteger);
        if (!value) return kWrongType;
        *v = value->integer;
        return noErr;
    };
    readProcs.getFloatProc = [](PIReadDescriptor t, double* v) -> OSErr {
        const DescriptorValue* value = currentValue(t, typeFloat);
        if (!value) return kWrongType;
        *v = value->number;
        return noErr;
    };
    readProcs.getBooleanProc = [](PIReadDescriptor t, Boolean* v) -> OSErr {
        const DescriptorValue* value = currentValue(t, typeBoolean);
        if (!value) return kWrongType;
        *v = value->boolean;
        return noErr;
    };
    readProcs.getStringProc = [](PIReadDescriptor t, unsigned char out[256]) -> OSErr {
        const DescriptorValue* value = currentValue(t, typeChar);
        if (!value) return kWrongType;
        // The 256-byte buffer is zeroed first and then receives the stored bytes as they are,
        // including the length byte that putStringProc kept, cut at 256.
        std::memset(out, 0, 256);
        std::memcpy(out, value->text.data(), std::min<size_t>(value->text.size(), 256));
        return noErr;
    };

    writeProcs.openWriteDescriptorProc = []() -> PIWriteDescriptor {
        ++current->openWriteTokens;
        return reinterpret_cast<PIWriteDescriptor>(new WriteToken);
    };
    // Serialises the step into a new handle from the host's own handle procs, so it appears in
    // FakeHost::handles and logs a newHandle event. The token is deleted here.
    writeProcs.closeWriteDescriptorProc = [](PIWriteDescriptor token, PIDescriptorHandle* out) -> OSErr {
        --current->openWriteTokens;
        const std::vector<char> bytes = serialise(asWrite(token)->step);
        delete asWrite(token);
        Handle h = current->host.record.handleProcs->newProc(int32(bytes.size()));
        reinterpret_cast<FakeHost::HandleData*>(h)->bytes = bytes;
        *out = h;
        return noErr;
    };
    writeProcs.putIntegerProc = [](PIWriteDescriptor t, DescriptorKeyID key, int32 v) -> OSErr {
        asWrite(t)->step.putInteger(key, v);
        return noErr;
    };
    writeProcs.putFloatProc = [](PIWriteDescriptor t, DescriptorKeyID key, const double* v) -> OSErr {
        asWrite(t)->step.putFloat(key, *v);
        return noErr;
    };
    writeProcs.putBooleanProc = [](PIWriteDescriptor t, DescriptorKeyID key, Boolean v) -> OSErr {
        asWrite(t)->step.putBoolean(key, v);
        return noErr;
    };
    writeProcs.putStringProc = [](PIWriteDescriptor t, DescriptorKeyID key, const unsigned char* v) -> OSErr {
        // Keeps the Pascal string whole: v[0] + 1 bytes, length byte first, e.g. a length byte of
        // 3 followed by abc stores 4 bytes.
        asWrite(t)->step.putText(key, std::string(reinterpret_cast<const char*>(v), size_t(v[0]) + 1));
        return noErr;
    };

    // By default a step plays without a dialog and recording may show one; record() overrides
    // playInfo.
    parameters.descriptorParametersVersion = 1;
    parameters.playInfo = plugInDialogDontDisplay;
    parameters.recordInfo = plugInDialogOptional;
    parameters.readDescriptorProcs = &readProcs;
    parameters.writeDescriptorProcs = &writeProcs;
    // Replaces whatever descriptorParameters the host held, including one set by
    // offerDescriptorParameters.
    host.record.descriptorParameters = &parameters;
    host.provideSuite(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1, &registrySuite);
    host.provideSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, &descriptorSuite);
}

FakeDescriptors::~FakeDescriptors() {
    // Clears current only if no newer object has taken it over.
    if (current == this) current = nullptr;
}

// The step is serialised into a new host handle, which becomes parameters.descriptor together with
// the given playInfo.
void FakeDescriptors::record(const FakeDescriptor& step, int16 playInfo) {
    const std::vector<char> bytes = serialise(step);
    Handle h = host.record.handleProcs->newProc(int32(bytes.size()));
    reinterpret_cast<FakeHost::HandleData*>(h)->bytes = bytes;
    parameters.descriptor = h;
    parameters.playInfo = playInfo;
}

// Decodes whatever handle parameters.descriptor points at now, whether record() or the plug-in put
// it there.
FakeDescriptor FakeDescriptors::recorded() const {
    if (!parameters.descriptor) return {};
    return deserialise(reinterpret_cast<FakeHost::HandleData*>(parameters.descriptor)->bytes);
}

}  // namespace qmtest
