/*
 * Saves and restores the global parameter record gParams in two places: the host's descriptor
 * registry under kRegistryKey, and the descriptor the host records and plays back for scripting.
 * Both sides walk the parameter key table and convert by key type: integer, boolean, float and the
 * paper-name string. DescriptorSuites holds the registry and descriptor suites for the length of
 * one registry call. Script reading follows the keys the host offers, with indexed families
 * handled apart. Script writing writes plain keys, then palette families picked by the colour
 * schema, and puts its descriptor in place of the recorded one.
 */
#include "persistence.h"

#include <cstring>

#include "../engine/presets/parameter_keys.h"
#include "../engine/render/palette.h"
#include "bridge_state.h"

namespace {

// The registry suite and the action descriptor suite, acquired together and released at the end
// of the scope; nothing of the host is kept between calls.
class DescriptorSuites {
public:
    // The registry suite is acquired first, then the descriptor suite; a failure leaves the code
    // in error_ and the suites not obtained null. An acquire that returns 0 yet yields no suite
    // still becomes errPlugInHostInsufficient, so error() is nonzero whenever either pointer is
    // null.
    DescriptorSuites() {
        if (!sSPBasic) {
            error_ = errPlugInHostInsufficient;
            return;
        }
        const void* suite = nullptr;
        error_ = sSPBasic->AcquireSuite(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1, &suite);
        if (error_ || !suite) {
            error_ = error_ ? error_ : errPlugInHostInsufficient;
            return;
        }
        registry = static_cast<const PSDescriptorRegistryProcs*>(suite);
        suite = nullptr;
        error_ = sSPBasic->AcquireSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, &suite);
        if (error_ || !suite) {
            error_ = error_ ? error_ : errPlugInHostInsufficient;
            return;
        }
        descriptor = static_cast<const PSActionDescriptorProcs*>(suite);
    }
    // Each suite is released only when it was obtained; with sSPBasic null both pointers stay
    // null, so it is never dereferenced.
    ~DescriptorSuites() {
        if (descriptor) sSPBasic->ReleaseSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion);
        if (registry) sSPBasic->ReleaseSuite(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1);
    }
    DescriptorSuites(const DescriptorSuites&) = delete;
    DescriptorSuites& operator=(const DescriptorSuites&) = delete;

    int16 error() const { return int16(error_); }
    const PSDescriptorRegistryProcs* registry = nullptr;
    const PSActionDescriptorProcs* descriptor = nullptr;

private:
    SPErr error_ = 0;
};

// The paper name up to its terminating zero, at most 64 bytes.
size_t paperNameLength(const ParameterRecord& record) { return strnlen(record.PrNm, sizeof record.PrNm - 1); }

// A key the host cannot give leaves its field as it was.
void readRegistryKey(const PSActionDescriptorProcs& d, PIActionDescriptor desc, ParameterRecord& record,
                     const ParameterKey& key) {
    switch (key.type) {
        case KeyType::Integer: {
            int32 v = 0;
            if (d.GetInteger(desc, key.key, &v) == 0) storeInt32FromOutside(record, key, v);
            break;
        }
        case KeyType::Boolean: {
            Boolean v = 0;
            if (d.GetBoolean(desc, key.key, &v) == 0) storeIntegerFromOutside(record, key, v);
            break;
        }
        case KeyType::Float: {
            double v = 0;
            if (d.GetFloat(desc, key.key, &v) == 0) storeFloatFromOutside(record, key, v);
            break;
        }
        case KeyType::String: {
            uint32 length = 0;
            // A string longer than the paper-name field is skipped entirely; a length of sizeof
            // PrNm - 1 still fits together with its terminator.
            if (d.GetStringLength(desc, key.key, &length) != 0 || length > sizeof record.PrNm - 1) break;
            char name[sizeof record.PrNm] = {};
            if (d.GetString(desc, key.key, name, length + 1) == 0) {
                name[length] = '\0';
                storePaperNameFromOutside(record, name, length);
            }
            break;
        }
    }
}

// The host's return codes are not checked; a failed put only leaves that key out.
void writeRegistryKey(const PSActionDescriptorProcs& d, PIActionDescriptor desc, const ParameterRecord& record,
                      const ParameterKey& key) {
    switch (key.type) {
        case KeyType::Integer: d.PutInteger(desc, key.key, int32(getIntegerField(record, key))); break;
        case KeyType::Boolean: d.PutBoolean(desc, key.key, Boolean(getIntegerField(record, key))); break;
        case KeyType::Float: d.PutFloat(desc, key.key, getFloatField(record, key)); break;
        case KeyType::String: {
            char name[sizeof record.PrNm] = {};
            // Copying into a zeroed buffer keeps the text terminated even when PrNm fills the
            // field without a zero.
            std::memcpy(name, record.PrNm, paperNameLength(record));
            d.PutString(desc, key.key, name);
            break;
        }
    }
}

// A recorded paper name: a length byte and the text, or, with a zero first byte, the length in
// byte 3 and the text from byte 4. Both are kept within the 256-byte buffer.
void storeRecordedPaperName(ParameterRecord& record, const unsigned char (&text)[256]) {
    // Example: {5, 'A', ...} reads 5 bytes from byte 1; {0, x, x, 10, ...} reads 10 bytes from
    // byte 4. The clamp keeps the second form within 252 bytes, and the first can reach at most
    // byte 255.
    size_t start = 1, length = text[0];
    if (text[0] == 0) {
        start = 4;
        length = std::min<size_t>(text[3], sizeof text - start);
    }
    storePaperNameFromOutside(record, reinterpret_cast<const char*>(text + start), length);
}

// Reads the value of the current key into the record; false when the host could not read it.
bool readScriptKey(const ReadDescriptorProcs& r, PIReadDescriptor token, ParameterRecord& record,
                   const ParameterKey& key) {
    // A false result makes ReadScriptParameters stop walking the descriptor.
    switch (key.type) {
        case KeyType::Integer: {
            int32 v = 0;
            if (!r.getIntegerProc || r.getIntegerProc(token, &v) != noErr) return false;
            storeInt32FromOutside(record, key, v);
            return true;
        }
        case KeyType::Boolean: {
            Boolean v = 0;
            if (!r.getBooleanProc || r.getBooleanProc(token, &v) != noErr) return false;
            storeIntegerFromOutside(record, key, v);
            return true;
        }
        case KeyType::Float: {
            double v = 0;
            if (!r.getFloatProc || r.getFloatProc(token, &v) != noErr) return false;
            storeFloatFromOutside(record, key, v);
            return true;
        }
        case KeyType::String: {
            unsigned char text[256] = {};
            if (!r.getStringProc || r.getStringProc(token, text) != noErr) return false;
            storeRecordedPaperName(record, text);
            return true;
        }
    }
    return false;
}

void writeScriptKey(const WriteDescriptorProcs& w, PIWriteDescriptor token, const ParameterRecord& record,
                    const ParameterKey& key) {
    switch (key.type) {
        case KeyType::Integer:
            if (w.putIntegerProc) w.putIntegerProc(token, key.key, int32(getIntegerField(record, key)));
            break;
        case KeyType::Boolean:
            if (w.putBooleanProc) w.putBooleanProc(token, key.key, Boolean(getIntegerField(record, key)));
            break;
        case KeyType::Float:
            if (w.putFloatProc) {
                const double v = getFloatField(record, key);
                w.putFloatProc(token, key.key, &v);
            }
            break;
        case KeyType::String: {
            // A length byte followed by the text, the same first form that storeRecordedPaperName
            // reads back.
            unsigned char text[1 + sizeof record.PrNm] = {};
            const size_t n = paperNameLength(record);
            text[0] = static_cast<unsigned char>(n);
            std::memcpy(text + 1, record.PrNm, n);
            if (w.putStringProc) w.putStringProc(token, key.key, text);
            break;
        }
    }
}

void writeScriptFamily(const WriteDescriptorProcs& w, PIWriteDescriptor token, const ParameterRecord& record,
                       const IndexedFamily& family, int count) {
    if (!w.putIntegerProc) return;
    // Writes `count` entries, capped at the family's size; nothing is written without
    // putIntegerProc.
    for (int i = 0; i < count && i < family.count; ++i)
        w.putIntegerProc(token, indexedKey(family, i), getIndexedField(record, family, i));
}

// The pointer is cleared even when no dispose procedure exists, so the handle is never handed back
// to the host again.
void disposeRecordedDescriptor(PIDescriptorParameters& dp) {
    if (dp.descriptor && gFilterRecord->handleProcs && gFilterRecord->handleProcs->disposeProc)
        gFilterRecord->handleProcs->disposeProc(dp.descriptor);
    dp.descriptor = nullptr;
}

}  // namespace

int16 ReadRegistryParameters() {
    if (!sSPBasic) return errPlugInHostInsufficient;
    DescriptorSuites suites;
    if (suites.error()) return suites.error();
    PIActionDescriptor desc = nullptr;
    const SPErr got = suites.registry->Get(kRegistryKey, &desc);
    // A missing entry with no host error returns 0 (noErr) and leaves the parameters as they were.
    if (got != 0 || !desc) return int16(got);
    if (gParams)
        for (const ParameterKey& key : parameterKeys()) readRegistryKey(*suites.descriptor, desc, *gParams, key);
    suites.descriptor->Free(desc);
    return noErr;
}

int16 WriteRegistryParameters() {
    if (!sSPBasic) return errPlugInHostInsufficient;
    DescriptorSuites suites;
    if (suites.error()) return suites.error();
    PIActionDescriptor desc = nullptr;
    // Make returning 0 without a descriptor is reported as memFullErr.
    if (const SPErr made = suites.descriptor->Make(&desc); made != 0 || !desc) return int16(made ? made : memFullErr);
    if (gParams)
        for (const ParameterKey& key : parameterKeys())
            if (keyIsWritten(*gParams, key)) writeRegistryKey(*suites.descriptor, desc, *gParams, key);
    // The result is the registration's code; the local descriptor is freed regardless.
    const SPErr registered = suites.registry->Register(kRegistryKey, desc, true);
    suites.descriptor->Free(desc);
    return int16(registered);
}

bool ScriptWillShowDialog() {
    const bool fallback = gData ? gData->showDialog != 0 : true;
    if (!gFilterRecord) return fallback;
    const PIDescriptorParameters* dp = gFilterRecord->descriptorParameters;
    // Without readable recorded parameters, gData's showDialog decides, and showing is assumed
    // when there is no gData.
    if (!dp || !dp->readDescriptorProcs || !dp->descriptor) return fallback;
    return dp->playInfo == plugInDialogDisplay;
}

int16 ReadScriptParameters(uint8* show) {
    if (!show) return errMissingParameter;
    *show = gData ? gData->showDialog : 1;
    PIDescriptorParameters* dp = gFilterRecord ? gFilterRecord->descriptorParameters : nullptr;
    if (!dp || !dp->readDescriptorProcs) return noErr;
    const ReadDescriptorProcs& r = *dp->readDescriptorProcs;
    // show is taken from playInfo whenever a descriptor and an open procedure exist, even when
    // opening yields no token.
    if (dp->descriptor && r.openReadDescriptorProc) {
        PIReadDescriptor token = r.openReadDescriptorProc(dp->descriptor, nullptr);
        if (token) {
            DescriptorKeyID key = 0;
            DescType type = 0;
            int32 flags = 0;
            // The walk goes on while getKeyProc reports a key; unknown keys are skipped, and a
            // plain key that fails to read ends the walk.
            while (gParams && r.getKeyProc && r.getKeyProc(token, &key, &type, &flags)) {
                if (const ParameterKey* plain = findParameterKey(key)) {
                    if (!readScriptKey(r, token, *gParams, *plain)) break;
                } else if (const IndexedFamily* family = findIndexedFamily(key)) {
                    int32 v = 0;
                    if (r.getIntegerProc && r.getIntegerProc(token, &v) == noErr)
                        storeIndexedFromOutside(*gParams, *family, indexedKeyIndex(*family, key), v);
                }
            }
            if (r.closeReadDescriptorProc) r.closeReadDescriptorProc(token);
            // The played descriptor is disposed once it has been read.
            disposeRecordedDescriptor(*dp);
        }
        *show = dp->playInfo == plugInDialogDisplay ? 1 : 0;
    }
    // Runs on every path that reaches here, with or without a recorded descriptor.
    ResetPaletteAndTextures();
    return noErr;
}

int16 WriteScriptParameters() {
    PIDescriptorParameters* dp = gFilterRecord ? gFilterRecord->descriptorParameters : nullptr;
    if (!dp || !dp->writeDescriptorProcs) return noErr;
    const WriteDescriptorProcs& w = *dp->writeDescriptorProcs;
    PIWriteDescriptor token = w.openWriteDescriptorProc ? w.openWriteDescriptorProc() : nullptr;
    if (!token) return errMissingParameter;
    if (gParams) {
        const ParameterRecord& record = *gParams;
        for (const ParameterKey& key : parameterKeys())
            if (keyIsWritten(record, key)) writeScriptKey(w, token, record, key);
        // The removed-items family is always written in full, whatever the colour schema.
        writeScriptFamily(w, token, record, kFamilyRemoved, kFamilyRemoved.count);
        switch (record.ClSt) {
            case ColorSchemaOneInk:
            // One-ink and palette schemas share the palette-colour family, with 3 × _iNPal entries
            // capped at the family size; _iNPal = 4 writes 12.
            case ColorSchemaPalette: writeScriptFamily(w, token, record, kFamilyPaletteColor, 3 * _iNPal); break;
            case ColorSchemaCMYK: writeScriptFamily(w, token, record, kFamilyPaletteCMYK, kFamilyPaletteCMYK.count); break;
            case ColorSchemaRGB: writeScriptFamily(w, token, record, kFamilyPaletteRGB, kFamilyPaletteRGB.count); break;
            default: break;
        }
    }
    // The old descriptor is disposed before the new one is closed into dp->descriptor, so the new
    // one takes its place.
    disposeRecordedDescriptor(*dp);
    PIDescriptorHandle recorded = nullptr;
    if (w.closeWriteDescriptorProc) w.closeWriteDescriptorProc(token, &recorded);
    dp->descriptor = recorded;
    dp->recordInfo = plugInDialogOptional;
    return noErr;
}
