/*
 * Bridges the plug-in's C descriptor suites and recorded-step procs to one DescriptorServices
 * object. The constructor stores itself in gServices and fills four proc tables with the cb
 * functions. Each cb function forwards through guardedBy to a member that does the work.
 * Descriptors, read tokens and write tokens are owned in maps keyed by the address of their heap
 * object, and that address is the opaque pointer the plug-in gets; freeing or closing erases the
 * entry. A read token is parsed from a step handle's JSON text and walked with getKey before each
 * read proc; a write token collects puts until closeWrite turns it into a new host handle.
 */
#include "descriptor_suites.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "callback_guard.h"
#include "filter_host.h"
#include "host_codes.h"

namespace quillmark {

namespace {

// The services whose procs the plug-in holds: the C entry points carry no context of their own.
DescriptorServices* gServices = nullptr;

// --- registry suite ---
SPErr cbRegister(const char* key, PIActionDescriptor d, Boolean persistent) {
    // Every entry point below hands guardedBy the global services, a lambda with the work, and a
    // result to give in the lambda's place: memFullErr for error codes, null for tokens, false for
    // getKey.
    return guardedBy<gServices, SPErr>(memFullErr,
                                       [&](DescriptorServices& s) { return s.registerDescriptor(key, d, persistent); });
}
SPErr cbErase(const char* key) {
    return guardedBy<gServices, SPErr>(memFullErr, [&](DescriptorServices& s) { return s.eraseDescriptor(key); });
}
SPErr cbGetRegistered(const char* key, PIActionDescriptor* d) {
    return guardedBy<gServices, SPErr>(memFullErr, [&](DescriptorServices& s) { return s.getRegistered(key, d); });
}

// --- action descriptor suite ---
SPErr cbMake(PIActionDescriptor* d) {
    return guardedBy<gServices, SPErr>(memFullErr, [&](DescriptorServices& s) { return s.makeDescriptor(d); });
}
SPErr cbFree(PIActionDescriptor d) {
    return guardedBy<gServices, SPErr>(memFullErr, [&](DescriptorServices& s) { return s.freeDescriptor(d); });
}
SPErr cbHasKey(PIActionDescriptor d, DescriptorKeyID key, Boolean* has) {
    return guardedBy<gServices, SPErr>(memFullErr, [&](DescriptorServices& s) { return s.hasKey(d, key, has); });
}
SPErr cbPutInteger(PIActionDescriptor d, DescriptorKeyID key, int32 v) {
    return guardedBy<gServices, SPErr>(
        memFullErr, [&](DescriptorServices& s) { return s.put(d, key, DescriptorValue::ofInteger(v)); });
}
SPErr cbPutFloat(PIActionDescriptor d, DescriptorKeyID key, double v) {
    return guardedBy<gServices, SPErr>(
        memFullErr, [&](DescriptorServices& s) { return s.put(d, key, DescriptorValue::ofFloat(v)); });
}
SPErr cbPutBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean v) {
    return guardedBy<gServices, SPErr>(
        memFullErr, [&](DescriptorServices& s) { return s.put(d, key, DescriptorValue::ofBoolean(v != 0)); });
}
SPErr cbPutString(PIActionDescriptor d, DescriptorKeyID key, const char* text) {
    return guardedBy<gServices, SPErr>(memFullErr, [&](DescriptorServices& s) -> SPErr {
        // A null string is refused before ofText, because building a std::string from a null char
        // pointer is undefined behaviour.
        if (!text) return hostParamErr;
        return s.put(d, key, DescriptorValue::ofText(text));
    });
}

// A get through one of the conversions of descriptors.h.
template <typename T, typename Convert>
SPErr getConverted(PIActionDescriptor d, DescriptorKeyID key, T* out, Convert convert) {
    // The order of checks sets which error the plug-in sees. An unknown descriptor or a missing
    // key is reported by get before a null out pointer is looked at. A value the conversion
    // rejects, such as text asked for as an integer, gives errWrongDescriptorType.
    return guardedBy<gServices, SPErr>(memFullErr, [&](DescriptorServices& s) -> SPErr {
        const DescriptorValue* value = nullptr;
        if (const SPErr err = s.get(d, key, &value); err != noErr) return err;
        if (!out) return hostParamErr;
        return convert(*value, *out) ? SPErr(noErr) : SPErr(errWrongDescriptorType);
    });
}

// Boolean is a byte in the C interface, so the bool from valueAsBoolean is narrowed to 1 or 0; an
// integer 5 and a float 0.5 both read as 1.
bool asBooleanByte(const DescriptorValue& v, Boolean& out) {
    bool b = false;
    if (!valueAsBoolean(v, b)) return false;
    out = b ? 1 : 0;
    return true;
}

SPErr cbGetInteger(PIActionDescriptor d, DescriptorKeyID key, int32* v) {
    return getConverted(d, key, v, valueAsInteger);
}
SPErr cbGetFloat(PIActionDescriptor d, DescriptorKeyID key, double* v) { return getConverted(d, key, v, valueAsFloat); }
SPErr cbGetBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean* v) {
    return getConverted(d, key, v, asBooleanByte);
}
SPErr cbGetStringLength(PIActionDescriptor d, DescriptorKeyID key, uint32* length) {
    return getConverted(d, key, length, [](const DescriptorValue& v, uint32& n) {
        if (v.kind != ValueKind::Text) return false;
        // The length counts no terminator and is capped at UINT32_MAX - 1, so length + 1 still
        // fits in a uint32.
        n = uint32(std::min<size_t>(v.text.size(), UINT32_MAX - 1));
        return true;
    });
}
SPErr cbGetString(PIActionDescriptor d, DescriptorKeyID key, char* text, uint32 maxLength) {
    return guardedBy<gServices, SPErr>(memFullErr, [&](DescriptorServices& s) -> SPErr {
        const DescriptorValue* value = nullptr;
        if (const SPErr err = s.get(d, key, &value); err != noErr) return err;
        // A non-text value is reported before the buffer is checked, so a null buffer on an
        // integer key gives errWrongDescriptorType, not hostParamErr.
        if (value->kind != ValueKind::Text) return errWrongDescriptorType;
        if (!text || maxLength == 0) return hostParamErr;
        // maxLength includes the terminator, and longer text is cut without an error. For example,
        // "hello" with maxLength 4 copies "hel" and writes '\0' at text[3].
        const size_t n = std::min<size_t>(value->text.size(), maxLength - 1);
        std::memcpy(text, value->text.data(), n);
        text[n] = '\0';
        return noErr;
    });
}

// --- recorded step: read procs ---
PIReadDescriptor cbOpenRead(PIDescriptorHandle h, DescriptorKeyID*) {
    // The key-array parameter is ignored. The token is null when the handle holds no step that
    // parses.
    return guardedBy<gServices, PIReadDescriptor>(nullptr, [&](DescriptorServices& s) { return s.openRead(h); });
}
OSErr cbCloseRead(PIReadDescriptor token) {
    return guardedBy<gServices, OSErr>(memFullErr, [&](DescriptorServices& s) { return s.closeRead(token); });
}
Boolean cbGetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32* flags) {
    return guardedBy<gServices, Boolean>(false,
                                         [&](DescriptorServices& s) { return s.nextKey(token, key, type, flags); });
}
template <typename T, typename Convert>
OSErr readConverted(PIReadDescriptor token, T* out, Convert convert) {
    return guardedBy<gServices, OSErr>(memFullErr, [&](DescriptorServices& s) -> OSErr {
        const DescriptorValue* value = nullptr;
        // currentValue gives the value of the key getKey last returned. Before the first getKey,
        // or after getKey has run past the last key, it returns errMissingParameter.
        if (const OSErr err = s.currentValue(token, &value); err != noErr) return err;
        if (!out) return hostParamErr;
        return convert(*value, *out) ? OSErr(noErr) : OSErr(errWrongDescriptorType);
    });
}
OSErr cbReadInteger(PIReadDescriptor token, int32* v) { return readConverted(token, v, valueAsInteger); }
OSErr cbReadFloat(PIReadDescriptor token, double* v) { return readConverted(token, v, valueAsFloat); }
OSErr cbReadBoolean(PIReadDescriptor token, Boolean* v) { return readConverted(token, v, asBooleanByte); }
// A length byte and at most 255 bytes of text; the rest of the 256 bytes is zero.
OSErr cbReadString(PIReadDescriptor token, unsigned char text[256]) {
    return guardedBy<gServices, OSErr>(memFullErr, [&](DescriptorServices& s) -> OSErr {
        const DescriptorValue* value = nullptr;
        if (const OSErr err = s.currentValue(token, &value); err != noErr) return err;
        if (value->kind != ValueKind::Text) return errWrongDescriptorType;
        if (!text) return hostParamErr;
        // Clearing all 256 bytes first keeps bytes left over from earlier use out of the buffer
        // after the text.
        std::memset(text, 0, 256);
        // Text longer than 255 bytes is cut to fit the length byte, so 300 bytes of text give a
        // length of 255 and the first 255 bytes.
        const size_t n = std::min<size_t>(value->text.size(), 255);
        text[0] = static_cast<unsigned char>(n);
        std::memcpy(text + 1, value->text.data(), n);
        return noErr;
    });
}

// --- recorded step: write procs ---
PIWriteDescriptor cbOpenWrite() {
    return guardedBy<gServices, PIWriteDescriptor>(nullptr, [](DescriptorServices& s) { return s.openWrite(); });
}
OSErr cbCloseWrite(PIWriteDescriptor token, PIDescriptorHandle* h) {
    return guardedBy<gServices, OSErr>(memFullErr, [&](DescriptorServices& s) { return s.closeWrite(token, h); });
}
OSErr cbWriteInteger(PIWriteDescriptor token, DescriptorKeyID key, int32 v) {
    return guardedBy<gServices, OSErr>(
        memFullErr, [&](DescriptorServices& s) { return s.putStep(token, key, DescriptorValue::ofInteger(v)); });
}
OSErr cbWriteFloat(PIWriteDescriptor token, DescriptorKeyID key, const double* v) {
    return guardedBy<gServices, OSErr>(memFullErr, [&](DescriptorServices& s) -> OSErr {
        // The float arrives by pointer, so a null pointer is refused before it is read.
        if (!v) return hostParamErr;
        return s.putStep(token, key, DescriptorValue::ofFloat(*v));
    });
}
OSErr cbWriteBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean v) {
    return guardedBy<gServices, OSErr>(
        memFullErr, [&](DescriptorServices& s) { return s.putStep(token, key, DescriptorValue::ofBoolean(v != 0)); });
}
// The text arrives with its length in the first byte.
OSErr cbWriteString(PIWriteDescriptor token, DescriptorKeyID key, const unsigned char* text) {
    return guardedBy<gServices, OSErr>(memFullErr, [&](DescriptorServices& s) -> OSErr {
        if (!text) return hostParamErr;
        // Exactly text[0] bytes after the length byte are taken, zero bytes included; a length
        // byte of 0 stores an empty string.
        return s.putStep(token, key,
                         DescriptorValue::ofText(std::string(reinterpret_cast<const char*>(text + 1), text[0])));
    });
}

}  // namespace

DescriptorServices::DescriptorServices(FilterHost& host, RegistryStore& registry, TraceLog& trace)
    : host_(host), registry_(registry), trace_(trace) {
    // The newest services object becomes the one every C entry point reaches, so only one object
    // serves the plug-in at a time.
    gServices = this;
    registrySuite_ = PSDescriptorRegistryProcs{cbRegister, cbErase, cbGetRegistered};
    descriptorSuite_ =
        PSActionDescriptorProcs{cbMake,      cbFree,       cbHasKey,   cbPutInteger, cbPutFloat,        cbPutBoolean,
                                cbPutString, cbGetInteger, cbGetFloat, cbGetBoolean, cbGetStringLength, cbGetString};
    readProcs_ = ReadDescriptorProcs{
        1, 7, cbOpenRead, cbCloseRead, cbGetKey, cbReadInteger, cbReadFloat, cbReadBoolean, cbReadString};
    writeProcs_ = WriteDescriptorProcs{
        1, 6, cbOpenWrite, cbCloseWrite, cbWriteInteger, cbWriteFloat, cbWriteBoolean, cbWriteString};
}

DescriptorServices::~DescriptorServices() {
    // gServices is cleared only if it still points here, so destroying an older object does not
    // unhook a newer one.
    if (gServices == this) gServices = nullptr;
}

PIActionDescriptor DescriptorServices::hand(Descriptor d) {
    // The heap address of the Descriptor is both the map key and the plug-in's pointer, and it
    // stays valid until freeDescriptor erases the entry. Because hand takes its argument by value,
    // getRegistered passes a copy of the registry's entry, so later puts by the plug-in do not
    // reach the registry.
    auto owned = std::make_unique<Descriptor>(std::move(d));
    auto* key = reinterpret_cast<PIActionDescriptor>(owned.get());
    descriptors_.emplace(key, std::move(owned));
    return key;
}

Descriptor* DescriptorServices::find(PIActionDescriptor d) {
    // Only pointers this object handed out and has not freed are found; any other pointer, null
    // included, gives null.
    auto it = descriptors_.find(d);
    return it == descriptors_.end() ? nullptr : it->second.get();
}

Handle DescriptorServices::stepHandle(const Descriptor& d) {
    // An empty descriptor is stored as empty text, and readStep reads empty text back as an empty
    // descriptor.
    return host_.newHandleWith(d.items.empty() ? std::string() : descriptorToText(d), "host");
}

bool DescriptorServices::readStep(Handle h, Descriptor& d) const {
    const std::vector<char>* bytes = host_.handles().contents(h);
    // When the handle has no contents the result is false. Otherwise the result is whether the
    // text parses. Entries that descriptorFromText leaves out are dropped without any report here.
    return bytes && descriptorFromText(std::string(bytes->begin(), bytes->end()), d);
}

void DescriptorServices::reportLeftovers() {
    const auto report = [&](const char* what, size_t count) {
        // Maps that are empty produce nothing. Each non-empty one is written to both the trace and
        // stderr.
        if (count == 0) return;
        trace_.write({{"call", "unfreedDescriptors"}, {"what", what}, {"count", count}});
        std::fprintf(stderr, "quillmark: warning: the filter left %zu %s\n", count, what);
    };
    report("descriptors not freed", descriptors_.size());
    report("read tokens of a recorded step open", readTokens_.size());
    report("write tokens of a recorded step open", writeTokens_.size());
}

// --- registry -------------------------------------------------------------------------------

SPErr DescriptorServices::registerDescriptor(const char* key, PIActionDescriptor d, Boolean persistent) {
    const Descriptor* desc = find(d);
    // The key must be non-null and non-empty, and the descriptor must still be live. The trace
    // records the key count even when the call fails, or 0 for an unknown descriptor.
    const SPErr err = key && *key && desc ? SPErr(noErr) : SPErr(hostParamErr);
    // The entry is held for the run also when it cannot be saved; the store says why.
    if (err == noErr) registry_.put(key, *desc, persistent != 0);
    trace_.write({{"call", "registryRegister"},
                  {"key", key ? key : ""},
                  {"persistent", persistent != 0},
                  {"keys", desc ? desc->items.size() : 0},
                  {"result", err}});
    return err;
}

SPErr DescriptorServices::eraseDescriptor(const char* key) {
    // A null key and a key the registry does not hold both give errMissingParameter.
    const SPErr err = key && registry_.erase(key) ? SPErr(noErr) : SPErr(errMissingParameter);
    trace_.write({{"call", "registryErase"}, {"key", key ? key : ""}, {"result", err}});
    return err;
}

SPErr DescriptorServices::getRegistered(const char* key, PIActionDescriptor* d) {
    SPErr err = hostParamErr;
    if (d) {
        *d = nullptr;
        const Descriptor* held = key ? registry_.get(key) : nullptr;
        err = held ? SPErr(noErr) : SPErr(errMissingParameter);
        if (held) *d = hand(*held);
    }
    trace_.write({{"call", "registryGet"}, {"key", key ? key : ""}, {"result", err}});
    return err;
}

// --- action descriptors ---------------------------------------------------------------------

SPErr DescriptorServices::makeDescriptor(PIActionDescriptor* d) {
    if (!d) return hostParamErr;
    *d = hand(Descriptor{});
    return noErr;
}

SPErr DescriptorServices::freeDescriptor(PIActionDescriptor d) {
    // Erasing the entry destroys the Descriptor. A pointer that is freed twice, or was never
    // handed out, gives hostParamErr.
    return descriptors_.erase(d) ? SPErr(noErr) : SPErr(hostParamErr);
}

SPErr DescriptorServices::hasKey(PIActionDescriptor d, DescriptorKeyID key, Boolean* has) {
    const Descriptor* desc = find(d);
    if (!desc || !has) return hostParamErr;
    *has = desc->find(key) != nullptr;
    return noErr;
}

SPErr DescriptorServices::put(PIActionDescriptor d, DescriptorKeyID key, DescriptorValue value) {
    Descriptor* desc = find(d);
    if (!desc) return hostParamErr;
    // Descriptor::put replaces the value of a key already present, which keeps that key's first
    // position.
    desc->put(key, std::move(value));
    return noErr;
}

SPErr DescriptorServices::get(PIActionDescriptor d, DescriptorKeyID key, const DescriptorValue** value) {
    const Descriptor* desc = find(d);
    if (!desc) return hostParamErr;
    *value = desc->find(key);
    // When the key is missing, *value is null and the caller gets errMissingParameter.
    return *value ? noErr : errMissingParameter;
}

// --- recorded step --------------------------------------------------------------------------

PIReadDescriptor DescriptorServices::openRead(PIDescriptorHandle h) {
    auto token = std::make_unique<ReadToken>();
    // The step is parsed before the token is stored. A handle that does not parse therefore gives
    // null and leaves no token. The trace records the outcome either way.
    const bool ok = readStep(h, token->step);
    trace_.write({{"call", "openReadDescriptor"}, {"ok", ok}, {"keys", token->step.items.size()}});
    if (!ok) return nullptr;
    auto* key = reinterpret_cast<PIReadDescriptor>(token.get());
    readTokens_.emplace(key, std::move(token));
    return key;
}

OSErr DescriptorServices::closeRead(PIReadDescriptor token) {
    const bool known = readTokens_.erase(token) != 0;
    trace_.write({{"call", "closeReadDescriptor"}, {"known", known}});
    return known ? OSErr(noErr) : hostParamErr;
}

Boolean DescriptorServices::nextKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32* flags) {
    auto it = readTokens_.find(token);
    if (it == readTokens_.end() || !key || !type) return false;
    ReadToken& t = *it->second;
    // onKey tells the read procs whether a current key exists. With two items, the first two calls
    // return items 0 and 1 and leave next at 2. The third call returns false and sets onKey to
    // false, so reads after it fail.
    t.onKey = t.next < t.step.items.size();
    if (!t.onKey) return false;
    const auto& [k, value] = t.step.items[t.next++];
    *key = k;
    *type = descriptorType(value.kind);
    // flags is optional; when it is given, it is always set to 0.
    if (flags) *flags = 0;
    return true;
}

OSErr DescriptorServices::currentValue(PIReadDescriptor token, const DescriptorValue** value) {
    auto it = readTokens_.find(token);
    if (it == readTokens_.end()) return hostParamErr;
    const ReadToken& t = *it->second;
    if (!t.onKey) return errMissingParameter;
    *value = &t.step.items[t.next - 1].second;
    return noErr;
}

PIWriteDescriptor DescriptorServices::openWrite() {
    // An empty Descriptor collects the written keys, and its address is the token.
    auto token = std::make_unique<Descriptor>();
    auto* key = reinterpret_cast<PIWriteDescriptor>(token.get());
    writeTokens_.emplace(key, std::move(token));
    return key;
}

OSErr DescriptorServices::closeWrite(PIWriteDescriptor token, PIDescriptorHandle* h) {
    auto it = writeTokens_.find(token);
    if (it == writeTokens_.end() || !h) return hostParamErr;
    // The token is moved out and erased before the handle is made, so it is closed even when
    // stepHandle fails. In that case lastWritten_ becomes null and the call returns memFullErr.
    const Descriptor step = std::move(*it->second);
    writeTokens_.erase(it);
    *h = stepHandle(step);
    lastWritten_ = *h;
    trace_.write({{"call", "closeWriteDescriptor"}, {"keys", step.items.size()}, {"id", host_.handles().id(*h)}});
    return *h ? noErr : memFullErr;
}

OSErr DescriptorServices::putStep(PIWriteDescriptor token, DescriptorKeyID key, DescriptorValue value) {
    auto it = writeTokens_.find(token);
    if (it == writeTokens_.end()) return hostParamErr;
    // Writing a key twice replaces its earlier value, as put does.
    it->second->put(key, std::move(value));
    return noErr;
}

}  // namespace quillmark
