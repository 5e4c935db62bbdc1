/*
 * Saves and loads presets as text. WritePresetLines prints the magic and version lines, then one
 * "KEY value comment" line per key of a ParameterRecord, grouped under comment lines.
 * WritePresetFile gathers those lines in memory and hands the whole text to the user-file writer.
 * SavePreset and SaveNamedPreset check the typed name, build the User folder path from
 * PluginPresets and HisUser, write *gParams and refresh the list. LoadPreset builds the path for
 * its list kind and checks the magic line; ReadPresetLines then matches each line's first four
 * bytes against the plain and indexed key tables and stores the value into *gParams.
 */
#include "preset_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../platform/alerts.h"
#include "../platform/file_names.h"
#include "../platform/hooks.h"
#include "../platform/output_file.h"
#include "../platform/paths.h"
#include "parameter_keys.h"
#include "preset_lists.h"
#include "text_lines.h"

namespace {

// This goes between a plain key's value and its own comment. ReadStr later turns these tabs into
// spaces, so a name read back stops at the ';'.
constexpr const char* kPlainKeyComment = "\t\t\t\t;";

// The key's four bytes as the file holds them.
std::string fileKey(uint32_t key) { return keyFileChars(static_cast<uint32_t>(PPCMirror(key))); }

// The four bytes are packed with the first byte lowest, then passed through PPCMirror, as fileKey
// does before printing.
uint32_t keyOfFileBytes(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    const uint32_t key = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return static_cast<uint32_t>(PPCMirror(key));
}

// Each line is "KEY value comment", then a space when spaceAtEnd is set, then LF. A null comment
// leaves only the separating space. Of the writers, only FilePutInt passes false.
void putLine(FILE* file, uint32_t key, const char* value, const char* comment, bool spaceAtEnd) {
    std::string line = fileKey(key);
    line += ' ';
    line += value;
    line += ' ';
    line += comment ? comment : "";
    if (spaceAtEnd) line += ' ';
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
}

std::string intText(int64_t value) {
    // 24 bytes hold any int64_t, whose longest text "-9223372036854775808" is 20 characters.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

void putPlainKey(FILE* file, const ParameterRecord& record, const ParameterKey& key) {
    const std::string comment = std::string(kPlainKeyComment) + key.comment;
    switch (key.type) {
        case KeyType::Integer:
            FilePutInt(file, key.key, static_cast<int32_t>(getIntegerField(record, key)), comment.c_str());
            break;
        case KeyType::Boolean:
            FilePutBool(file, key.key, static_cast<uint8_t>(getIntegerField(record, key)), comment.c_str());
            break;
        case KeyType::Float: FilePutFloat(file, key.key, getFloatField(record, key), comment.c_str()); break;
        case KeyType::String: {
            // A line end inside the name would end the key line; the reader could never get it back.
            const size_t n = strnlen(record.PrNm, sizeof record.PrNm - 1);
            // At most sizeof PrNm - 1 bytes are taken, so PrNm need not hold a NUL.
            std::string name(record.PrNm, n);
            // find_first_of gives npos when there is no CR or LF, and min then keeps the whole
            // name. For example, "Blue\r\nX" keeps "Blue".
            name.resize(std::min(name.find_first_of("\r\n"), name.size()));
            FilePutStr(file, key.key, name.c_str(), comment.c_str());
            break;
        }
    }
}

// Layer -1 holds the common keys; layers 0 and 1 hold the first and second layer, as the headings
// in WritePresetLines show.
void putLayerKeys(FILE* file, const ParameterRecord& record, int layer) {
    for (const ParameterKey& key : parameterKeys())
        if (key.layer == layer) putPlainKey(file, record, key);
}

// Writes entries 0 to count-1, never past the family's own size. Indexed lines carry an empty
// comment.
void putIndexed(FILE* file, const ParameterRecord& record, const IndexedFamily& family, int count) {
    for (int i = 0; i < count && i < family.count; ++i)
        FilePutInt(file, indexedKey(family, i), getIndexedField(record, family, i), "");
}

// A value is stored only when at least one number character was read, so "KEY abc" leaves the
// field as it was. StrGetBool skips no spaces, but the caller has already moved value past them.
void storeFileValue(ParameterRecord& record, const ParameterKey& key, const char* value) {
    switch (key.type) {
        case KeyType::Integer: {
            int32_t v = 0;
            if (StrGetInt(value, &v) > 0) storeInt32FromOutside(record, key, v);
            break;
        }
        case KeyType::Boolean: {
            uint8_t v = 0;
            if (StrGetBool(value, &v) > 0) storeIntegerFromOutside(record, key, v);
            break;
        }
        case KeyType::Float: {
            double v = 0;
            if (StrGetFloat(value, &v) > 0) storeFloatFromOutside(record, key, v);
            break;
        }
        case KeyType::String: {
            char name[kLineCapacity];
            // The comment tabs are spaces by now, so "Blue     ;Inks\n" is copied up to the ';' as
            // "Blue     ", and RemoveSpacesInEnd leaves "Blue".
            StrGetStr(value, name, sizeof name);
            RemoveSpacesInEnd(name);
            storePaperNameFromOutside(record, name, std::strlen(name));
            break;
        }
    }
}

}  // namespace

// A null file or null text writes nothing. Otherwise only a missing ';' is added, followed by the
// text and LF.
void FilePutComment(FILE* file, const char* text) {
    if (!file || !text) return;
    if (text[0] != ';') std::fputc(';', file);
    std::fputs(text, file);
    std::fputc('\n', file);
}

void FilePutInt(FILE* file, uint32_t key, int32_t value, const char* comment) {
    if (file) putLine(file, key, intText(value).c_str(), comment, false);
}

void FilePutBool(FILE* file, uint32_t key, uint8_t value, const char* comment) {
    if (file) putLine(file, key, intText(value).c_str(), comment, true);
}

void FilePutStr(FILE* file, uint32_t key, const char* text, const char* comment) {
    if (file && text) putLine(file, key, text, comment, true);
}

void FilePutFloat(FILE* file, uint32_t key, double value, const char* comment) {
    if (!file) return;
    char text[512];
    // Fixed notation with two decimals: 0.5 gives "0.50". The largest finite double needs about
    // 313 characters, so 512 bytes hold any of them.
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    putLine(file, key, r.ec == std::errc() ? std::string(text, r.ptr).c_str() : "0.00", comment, true);
}

// The order here is the file's layout. Layer 2 keys appear only when L2Ex is non-zero. After them,
// only the palette family that ClSt selects is written; any other ClSt value leaves the palette
// heading empty.
void WritePresetLines(FILE* file, const ParameterRecord& record) {
    std::fputs(kPresetMagic, file);
    std::fputc('\n', file);
    std::fputs(kPresetVersionLine, file);
    std::fputc('\n', file);
    FilePutComment(file, ";------Common parameters------");
    putLayerKeys(file, record, -1);
    FilePutComment(file, ";------Layers 1 parameters------");
    putLayerKeys(file, record, 0);
    if (record.L2Ex) {
        FilePutComment(file, ";------Layers 2 parameters------");
        putLayerKeys(file, record, 1);
    }
    FilePutComment(file, ";removed colors");
    putIndexed(file, record, kFamilyRemoved, kFamilyRemoved.count);
    FilePutComment(file, ";------Add color palettes------");
    switch (record.ClSt) {
        case ColorSchemaOneInk:
        case ColorSchemaPalette:
            FilePutComment(file, ";PaletteColorADD");
            // Three entries per ink, for at most four inks: NInk 2 writes 6 entries and NInk 7
            // writes 12. A zero or negative NInk writes none.
            if (record.NInk > 0) putIndexed(file, record, kFamilyPaletteColor, 3 * std::min<int32_t>(record.NInk, 4));
            break;
        case ColorSchemaCMYK:
            FilePutComment(file, ";PaletteCMYKADD");
            putIndexed(file, record, kFamilyPaletteCMYK, kFamilyPaletteCMYK.count);
            break;
        case ColorSchemaRGB:
            FilePutComment(file, ";PaletteRGBADD");
            putIndexed(file, record, kFamilyPaletteRGB, kFamilyPaletteRGB.count);
            break;
        default: break;
    }
    FilePutComment(file, ";------The End------");
}

// A null or empty path returns false and leaves *why untouched.
bool WritePresetFile(const char* path, const ParameterRecord& record, std::string* why) {
    if (!path || !*path) return false;
    // The lines are gathered in memory, then written as every file for the user is.
    char* text = nullptr;
    size_t size = 0;
    std::string error;
    // text and size are valid only after fclose, which is why ferror is read before closing.
    if (FILE* file = open_memstream(&text, &size)) {
        WritePresetLines(file, record);
        const bool made = std::ferror(file) == 0;
        if (std::fclose(file) != 0 || !made || !text) error = quillmark::cannotWrite(path, ENOMEM);
    } else {
        error = quillmark::cannotWrite(path, ENOMEM);
    }
    // The && stops before std::string(text, size) once an error is set, so a null text from a
    // failed memstream is never read.
    const bool ok = error.empty() && quillmark::writeOutputFile(path, std::string(text, size), error);
    std::free(text);
    if (!ok && why) *why = error;
    return ok;
}

void SavePreset(uint8_t kind) {
    char name[kSaveNameCapacity] = "";
    const int16_t result = GetSaveName(name, kind);
    // GetSaveName may fill the whole buffer, so the last byte is forced to NUL.
    name[kSaveNameCapacity - 1] = '\0';
    SaveNamedPreset(name, result, kind);
}

const char* PresetNameRefusal(const char* name) {
    if (!name || !IsBareFileName(name))
        return "A preset name cannot contain \"/\", \"\\\" or control characters, nor begin with \".\".";
    for (const char* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return "A preset name can hold only ASCII characters.";
    // 63 characters plus the NUL fill a 64-byte list entry. The checks run in order, and the first
    // refusal found is returned.
    if (std::strlen(name) >= kListEntrySize) return "The preset name is too long: at most 63 characters.";
    return nullptr;
}

// The file always goes into the User tree under HisUser, whatever kind is; kind only picks the
// list to refresh. For example, HisUser "Inks/" and name "Blue" give PluginPresets +
// "User/Inks/Blue.qm3pst".
bool SaveNamedPreset(const char* name, int16_t saveResult, uint8_t kind) {
    if (saveResult == SaveNameCancelled || !name || !*name || !gParams) return false;
    if (const char* refusal = PresetNameRefusal(name)) {
        DebugAlert(refusal);
        return false;
    }
    if (!PluginPresets[0]) {
        DebugAlert("Cannot Save File!");
        return false;
    }
    const std::string path = std::string(PluginPresets) + "User/" + HisUser + name + "." + kPresetExtension;
    if (std::string error; !WritePresetFile(path.c_str(), *gParams, &error)) {
        // The alert stays as the dialog has always put it; the reason goes where a user can look it up.
        std::fprintf(stderr, "QuillmarkIII: %s\n", quillmark::printable(error).c_str());
        DebugAlert("Cannot Save File!");
        return false;
    }
    // A replaced file is already listed, so only a new name needs the list rebuilt and redrawn.
    if (saveResult == SaveNameNew) {
        FreePresetsList(kind);
        LoadPresetsList(kind);
        UpdateTableView(kind);
    }
    return true;
}

// The line needs 'V' first and at least 9 characters. The word and the one character after it are
// skipped, so "Version 1;" gives 1. A version line without a number gives 0.
int32_t CheckVersion(const char* line) {
    if (!line || line[0] != 'V' || std::strlen(line) < 9) return -1;
    const char* at = std::strstr(line, "Version");
    if (!at) return -1;
    at += std::strlen("Version");
    if (*at) ++at;
    int32_t version = 0;
    StrGetInt(at, &version);
    return version;
}

void ReadPresetLines(FILE* file, ParameterRecord& record) {
    char line[kLineCapacity];
    while (ReadStr(file, line, sizeof line)) {
        CheckVersion(line);
        const char* p = line;
        SeekOnStartStr(p);
        // Skipped lines include those with fewer than four characters, such as the lone LF left
        // after a CR ends a CRLF line, and ';' comment lines.
        if (std::strlen(p) < 4 || p[0] == ';') continue;
        // The first four bytes are the key, and the value starts after the spaces that follow.
        // Keys found in neither table are ignored.
        const uint32_t key = keyOfFileBytes(p);
        const char* value = p + 4;
        SeekOnStartStr(value);
        if (const ParameterKey* plain = findParameterKey(key)) {
            storeFileValue(record, *plain, value);
        } else if (const IndexedFamily* family = findIndexedFamily(key)) {
            int32_t v = 0;
            // The entry index is recovered from the key itself.
            if (StrGetInt(value, &v) > 0) storeIndexedFromOutside(record, *family, indexedKeyIndex(*family, key), v);
        }
    }
}

void ReadFileParams(FILE* file) {
    if (!file || !gParams) return;
    ReadPresetLines(file, *gParams);
    ResetPaletteAndTextures();
}

bool LoadPreset(const char* name, uint8_t kind) {
    if (!name || !*name || !gParams || !PluginPresets[0]) return false;
    char bare[kSaveNameCapacity];
    // A name that does not fit the buffer is refused rather than cut.
    if (std::strlen(name) >= sizeof bare) return false;
    std::strcpy(bare, name);
    CutPresetExtension(bare);
    // List names are file names; anything with a folder in it is not one of them.
    if (std::strchr(bare, '/')) return false;
    std::string path = PluginPresets;
    // User and Basic add their tree and current sub-folder; any other kind reads directly from
    // PluginPresets.
    if (kind == kListUser)
        path += std::string("User/") + HisUser;
    else if (kind == kListBasic)
        path += std::string("Basic/") + HisBasic;
    path += std::string(bare) + "." + kPresetExtension;

    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char line[kMagicLineCapacity];
    // Only the magic's length is compared, ignoring case, so the line end that ReadStr keeps does
    // not matter. A failed check leaves *gParams untouched.
    if (!ReadStr(file, line, sizeof line) || strncasecmp(line, kPresetMagic, std::strlen(kPresetMagic)) != 0) {
        std::fclose(file);
        return false;
    }
    ReadFileParams(file);
    std::fclose(file);
    // Runs once the file is closed and *gParams holds the loaded values.
    LayersUISynch();
    return true;
}
