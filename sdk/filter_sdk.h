// The host's filter interface as QuillmarkIII and its host program `quillmark` speak it:
// records, selectors, callbacks, suites and result codes. Both sides are built from this one
// header, so the layout only has to agree with itself; names follow the host's own vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;

using Boolean = uint8;
using Fixed = int32;  // 16.16 fixed point
using OSErr = int16;
using SPErr = int32;
using Ptr = char*;

// ---------------------------------------------------------------------------------------------
// Result codes

enum : int16 {
    // noErr is the only zero result; every failure listed here is negative and fits the int16
    // OSErr.
    noErr = 0,
    memFullErr = -108,
    userCanceledErr = -128,
    errMissingParameter = -1715,
    filterBadParameters = -30100,
    filterBadMode = -30101,
    errPlugInHostInsufficient = -30900,
};

// ---------------------------------------------------------------------------------------------
// Geometry

struct Point {
    // Vertical comes before horizontal, the reverse of x, y order, and a 16-bit coordinate cannot
    // exceed 32767.
    int16 v, h;
};
struct VPoint {
    // The same v, h order as Point, in 32 bits.
    int32 v, h;
};
struct Rect {  // 16-bit rectangle, legacy coordinates
    // The same top, left, bottom, right order as VRect; only the field width differs.
    int16 top, left, bottom, right;
};
struct VRect {  // 32-bit rectangle
    int32 top, left, bottom, right;
};

// ---------------------------------------------------------------------------------------------
// Selectors and image modes

enum FilterSelector : int16 {
    // These values travel in the int16 selector argument of PluginEntryProc.
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

enum : int16 {
    // FilterRecord.imageMode holds these as an int16, and ReadImageDocumentDesc.imageMode as an
    // int32.
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeLab48 = 12,
    plugInModeCMYK64 = 13,
    plugInModeDeepMultichannel = 14,
    plugInModeDuotone16 = 15,
};

// ---------------------------------------------------------------------------------------------
// Handles

struct HandleRecord;
using Handle = HandleRecord*;

using NewPIHandleProc = Handle (*)(int32 size);
using DisposePIHandleProc = void (*)(Handle h);
using GetPIHandleSizeProc = int32 (*)(Handle h);
using SetPIHandleSizeProc = OSErr (*)(Handle h, int32 newSize);
using LockPIHandleProc = Ptr (*)(Handle h, Boolean moveHigh);
using UnlockPIHandleProc = void (*)(Handle h);

// HandleProcs, ChannelPortProcs and both descriptor procs records open with the same two int16
// fields, a version and a count, ahead of their function pointers.
struct HandleProcs {
    int16 handleProcsVersion;
    int16 numHandleProcs;
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    // lockProc hands back a Ptr into the handle's memory; unlockProc takes only the handle.
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
};

// ---------------------------------------------------------------------------------------------
// Colour services

enum : int16 {
    // The selector field of ColorServicesInfo takes one of these two values.
    plugIncolorServicesChooseColor = 0,
    plugIncolorServicesConvertColor = 1,
};

enum : int16 {
    // sourceSpace and resultSpace take these values.
    plugIncolorServicesRGBSpace = 0,
    plugIncolorServicesHSBSpace = 1,
    plugIncolorServicesCMYKSpace = 2,
    plugIncolorServicesLabSpace = 3,
    plugIncolorServicesGraySpace = 4,
    plugIncolorServicesHSLSpace = 5,
    plugIncolorServicesXYZSpace = 6,
};

// With 8-byte pointers the fields fill 56 bytes. That is 4 for infoSize, 6 for the three int16s, 2
// for the flags and 4 of padding, then 16 for two pointers, 8 for the components and 16 for the
// last two pointers.
struct ColorServicesInfo {
    int32 infoSize;  // 56
    int16 selector;
    int16 sourceSpace;
    int16 resultSpace;
    Boolean resultGamutInfoValid;
    Boolean resultInGamut;
    void* reservedSourceSpaceInfo;
    void* reservedResultSpaceInfo;
    int16 colorComponents[4];
    void* reserved;
    const unsigned char* pickerPrompt;  // length-prefixed text
};
// This ties the layout to 8-byte pointers: with 4-byte pointers the same fields take 36 bytes and
// the build stops here.
static_assert(sizeof(ColorServicesInfo) == 56, "colour services record is 56 bytes");

using ColorServicesProc = OSErr (*)(ColorServicesInfo* info);

// ---------------------------------------------------------------------------------------------
// Pixel and channel access

struct PixelMemoryDesc {
    void* data;
    int32 rowBits;
    int32 colBits;
    int32 bitOffset;
    int32 depth;
};

// Both rectangles are 32-bit.
struct PSScaling {
    VRect sourceRect;
    VRect destinationRect;
};

// ChannelPort is only declared, so ports travel as opaque pointers.
struct ChannelPort;
using PIChannelPort = ChannelPort*;

using ReadPixelsProc = OSErr (*)(PIChannelPort port, const PSScaling* scaling, const VRect* writeRect,
                                 const PixelMemoryDesc* destination, VRect* wroteRect);

struct ChannelPortProcs {
    int16 channelPortProcsVersion;
    int16 numChannelPortProcs;
    ReadPixelsProc readPixelsProc;
};

struct ReadChannelDesc {
    int32 minVersion;
    int32 maxVersion;
    // next links descriptors of the same kind into a singly linked list.
    ReadChannelDesc* next;
    PIChannelPort port;
    VRect bounds;
    int32 depth;
    int16 channelType;
    const char* name;
};

struct ReadLayerDesc {
    int32 minVersion;
    int32 maxVersion;
    ReadLayerDesc* next;
    ReadChannelDesc* compositeChannelsList;
    ReadChannelDesc* transparency;
    const char* name;  // zero-terminated
};

// Each channel field points at the head of a ReadChannelDesc list, and layersDescriptor points at
// the head of a ReadLayerDesc list.
struct ReadImageDocumentDesc {
    int32 minVersion;
    int32 maxVersion;
    int32 imageMode;
    int32 depth;
    VRect bounds;
    ReadChannelDesc* targetCompositeChannels;
    ReadChannelDesc* targetTransparency;
    ReadChannelDesc* mergedCompositeChannels;
    ReadChannelDesc* mergedTransparency;
    ReadChannelDesc* alphaChannels;
    ReadLayerDesc* layersDescriptor;
};

// ---------------------------------------------------------------------------------------------
// Descriptor parameters (scripting): the recorded step of an action

using DescriptorKeyID = uint32;
using DescType = uint32;
using DescriptorClassID = uint32;
using DescriptorEnumTypeID = uint32;
using DescriptorEnumID = uint32;
using PIDescriptorHandle = Handle;

// Only declared, so read and write descriptors are opaque tokens handed back to the procs below.
struct ReadDescriptorRecord;
using PIReadDescriptor = ReadDescriptorRecord*;
struct WriteDescriptorRecord;
using PIWriteDescriptor = WriteDescriptorRecord*;

// Two sets of int16 values share the numbers 0 to 2, so a field's meaning depends on which set it
// takes.
enum : int16 {
    plugInDialogDontDisplay = 0,
    plugInDialogDisplay = 1,
    plugInDialogSilent = 2,
};
enum : int16 {
    plugInDialogOptional = 0,
    plugInDialogRequired = 1,
    plugInDialogNone = 2,
};

// Descriptor value types (four-character codes).
enum : DescType {
    // Each value packs four characters with the first in the top byte, the same as fourCharCode:
    // fourCharCode("long") is 0x6C6F6E67.
    typeInteger = 0x6C6F6E67,  // 'long'
    typeFloat = 0x646F7562,    // 'doub'
    typeBoolean = 0x626F6F6C,  // 'bool'
    typeChar = 0x54455854,     // 'TEXT'
};

struct ReadDescriptorProcs {
    int16 readDescriptorProcsVersion;
    int16 numReadDescriptorProcs;
    PIReadDescriptor (*openReadDescriptorProc)(PIDescriptorHandle descriptor, DescriptorKeyID* keyArray);
    OSErr (*closeReadDescriptorProc)(PIReadDescriptor token);
    Boolean (*getKeyProc)(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32* flags);
    OSErr (*getIntegerProc)(PIReadDescriptor token, int32* value);
    OSErr (*getFloatProc)(PIReadDescriptor token, double* value);
    OSErr (*getBooleanProc)(PIReadDescriptor token, Boolean* value);
    // With the count in the first byte, the 256-byte buffer holds a string of up to 255
    // characters.
    OSErr (*getStringProc)(PIReadDescriptor token, unsigned char value[256]);  // length-prefixed
};

struct WriteDescriptorProcs {
    int16 writeDescriptorProcsVersion;
    int16 numWriteDescriptorProcs;
    PIWriteDescriptor (*openWriteDescriptorProc)();
    OSErr (*closeWriteDescriptorProc)(PIWriteDescriptor token, PIDescriptorHandle* newDescriptor);
    OSErr (*putIntegerProc)(PIWriteDescriptor token, DescriptorKeyID key, int32 value);
    OSErr (*putFloatProc)(PIWriteDescriptor token, DescriptorKeyID key, const double* value);
    OSErr (*putBooleanProc)(PIWriteDescriptor token, DescriptorKeyID key, Boolean value);
    OSErr (*putStringProc)(PIWriteDescriptor token, DescriptorKeyID key, const unsigned char* value);
};

// descriptor is a Handle under another name, so the handle procs apply to it.
struct PIDescriptorParameters {
    int16 descriptorParametersVersion;
    int16 playInfo;
    int16 recordInfo;
    PIDescriptorHandle descriptor;
    WriteDescriptorProcs* writeDescriptorProcs;
    ReadDescriptorProcs* readDescriptorProcs;
};

// ---------------------------------------------------------------------------------------------
// Suite broker and suites

struct SPBasicSuite {
    // The suite out parameter receives the acquired suite, and ReleaseSuite takes the same name
    // and version.
    SPErr (*AcquireSuite)(const char* name, int32 version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32 version);
};

using ColorSpace = int16;
using Color8 = uint8[4];
using Color16 = uint16[4];

// Each suite comes as a name string and a version number, passed together to AcquireSuite and
// ReleaseSuite.
inline constexpr const char* kPSColorSpaceSuite = "Photoshop ColorSpace Suite for Plug-ins";
inline constexpr int32 kPSColorSpaceSuiteVersion1 = 1;
struct PSColorSpaceSuite1 {
    // Each colour in the array is four samples, 8-bit here and 16-bit in Convert16.
    SPErr (*Convert8)(ColorSpace inputCSpace, ColorSpace outputCSpace, Color8* colorArray, int16 count);
    SPErr (*Convert16)(ColorSpace inputCSpace, ColorSpace outputCSpace, Color16* colorArray, int16 count);
};

inline constexpr const char* kPSChannelPortsSuite = "Photoshop ChannelPorts Suite for Plug-ins";
inline constexpr int32 kPSChannelPortsSuiteVersion2 = 2;
struct PSChannelPortsSuite1 {
    SPErr (*CanRead)(PIChannelPort port, Boolean* canRead);
    SPErr (*ReadPixelsFromLevel)(PIChannelPort port, int32 level, const VRect* readRect,
                                 const PixelMemoryDesc* destination);
};

struct ActionDescriptorRecord;
using PIActionDescriptor = ActionDescriptorRecord*;
struct ActionReferenceRecord;
using PIActionReference = ActionReferenceRecord*;

// Like the readable names above, these identifier strings are passed to AcquireSuite with their
// version.
inline constexpr const char* kPSDescriptorRegistrySuite = "61e608b0-40fd-11d1-8da3-00c04fd5f7ee";
inline constexpr int32 kPSDescriptorRegistrySuiteVersion1 = 1;
struct PSDescriptorRegistryProcs {
    SPErr (*Register)(const char* key, PIActionDescriptor descriptor, Boolean isPersistent);
    SPErr (*Erase)(const char* key);
    SPErr (*Get)(const char* key, PIActionDescriptor* descriptor);
};

inline constexpr const char* kPSActionDescriptorSuite = "df135115-c769-11d0-8079-00c04fd7ec47";
inline constexpr int32 kPSActionDescriptorSuiteVersion = 5;
inline constexpr int32 kPSActionDescriptorSuitePrevVersion = 2;  // what the layer queries ask for
// The Put and Get procs come in matching pairs by value type.
struct PSActionDescriptorProcs {
    SPErr (*Make)(PIActionDescriptor* descriptor);
    SPErr (*Free)(PIActionDescriptor descriptor);
    SPErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* hasKey);
    SPErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32 value);
    SPErr (*PutFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    SPErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean value);
    // PutString takes a zero-terminated string, unlike the length-prefixed strings of the
    // descriptor procs above.
    SPErr (*PutString)(PIActionDescriptor descriptor, DescriptorKeyID key, const char* cstrValue);
    SPErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32* value);
    SPErr (*GetFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    SPErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* value);
    SPErr (*GetStringLength)(PIActionDescriptor descriptor, DescriptorKeyID key, uint32* length);
    SPErr (*GetString)(PIActionDescriptor descriptor, DescriptorKeyID key, char* cstrValue, uint32 maxLength);
};

inline constexpr const char* kPSActionReferenceSuite = "df135117-c769-11d0-8079-00c04fd7ec47";
inline constexpr int32 kPSActionReferenceSuiteVersion = 2;
struct PSActionReferenceProcs {
    SPErr (*Make)(PIActionReference* reference);
    SPErr (*Free)(PIActionReference reference);
    SPErr (*PutProperty)(PIActionReference reference, DescriptorClassID desiredClass, DescriptorKeyID value);
    SPErr (*PutName)(PIActionReference reference, DescriptorClassID desiredClass, const char* cstrValue);
    SPErr (*PutEnumerated)(PIActionReference reference, DescriptorClassID desiredClass,
                           DescriptorEnumTypeID type, DescriptorEnumID value);
};

inline constexpr const char* kPSBasicActionControlSuite = "3eb7c480-8797-11d1-8da7-00c04fd5f7ee";
inline constexpr int32 kPSBasicActionControlSuiteVersion = 1;
struct PSBasicActionControlProcs {
    SPErr (*Get)(PIActionDescriptor* result, PIActionReference reference);
};

// Four-character codes of the layer queries.
inline constexpr uint32 fourCharCode(const char (&c)[5]) {
    // The first character lands in the top byte: fourCharCode("Lyr ") is 0x4C797220. Each
    // character goes through uint8 first, so a byte of 0x80 or more cannot spread into the higher
    // bits. The parameter accepts only a literal of exactly four characters; any other length does
    // not compile.
    return (uint32(uint8(c[0])) << 24) | (uint32(uint8(c[1])) << 16) | (uint32(uint8(c[2])) << 8) |
           uint32(uint8(c[3]));
}
inline constexpr DescriptorClassID classProperty = fourCharCode("Prpr");
inline constexpr DescriptorKeyID keyVisible = fourCharCode("Vsbl");
inline constexpr DescriptorClassID classLayer = fourCharCode("Lyr ");
// Two trailing spaces pad the name to the four characters that fourCharCode demands.
inline constexpr DescriptorKeyID keyName = fourCharCode("Nm  ");
inline constexpr DescriptorEnumTypeID typeOrdinal = fourCharCode("Ordn");
inline constexpr DescriptorEnumTypeID typeEnumerated = fourCharCode("enum");
inline constexpr DescriptorEnumID enumTarget = fourCharCode("Trgt");

// ---------------------------------------------------------------------------------------------
// The filter record

using TestAbortProc = Boolean (*)();
using ProgressProc = void (*)(int32 done, int32 total);
using AdvanceStateProc = OSErr (*)();

struct BigDocumentStruct {
    // Each following field is the 32-bit form of a FilterRecord field, from imageSize32 for
    // imageSize down to wholeSize32 for wholeSize.
    int32 PluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
    VPoint floatCoord32;
    VPoint wholeSize32;
};

struct FilterRecord {
    int32 serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    // parameters is a Handle, so it is sized and locked through handleProcs.
    Handle parameters;

    // A Point, so the vertical size comes first.
    Point imageSize;
    int16 planes;
    Rect filterRect;

    int32 maxSpace;
    int32 bufferSpace;

    // inRect pairs with the plane range inLoPlane to inHiPlane, and outRect pairs with outLoPlane
    // to outHiPlane.
    Rect inRect;
    int16 inLoPlane;
    int16 inHiPlane;
    Rect outRect;
    int16 outLoPlane;
    int16 outHiPlane;

    void* inData;
    int32 inRowBytes;
    void* outData;
    int32 outRowBytes;

    Boolean isFloating;
    Boolean haveMask;
    Boolean autoMask;
    Rect maskRect;
    void* maskData;
    int32 maskRowBytes;

    int16 imageMode;
    // Fixed is 16.16, so 1.0 is 65536 (0x00010000) and 0.5 is 32768.
    Fixed inputRate;
    Fixed maskRate;
    // Each padding field holds a byte value or one of the negative codes at the end of this
    // header.
    int16 inputPadding;
    int16 outputPadding;
    int16 maskPadding;

    AdvanceStateProc advanceState;
    Point floatCoord;
    Point wholeSize;

    ColorServicesProc colorServices;
    HandleProcs* handleProcs;
    ChannelPortProcs* channelPortProcs;
    ReadImageDocumentDesc* documentInfo;
    SPBasicSuite* sSPBasic;
    PIDescriptorParameters* descriptorParameters;
    int32 depth;  // bits per sample; 0 means 8
    // Carries the 32-bit forms of the Rect and Point fields above.
    BigDocumentStruct* bigDocumentData;
};

// What the host passes in place of the filter record for the About selector.
struct AboutRecord {
    // The first field matches FilterRecord's, but sSPBasic sits where FilterRecord has abortProc,
    // so an AboutRecord cannot be read as a FilterRecord beyond serialNumber.
    int32 serialNumber;
    SPBasicSuite* sSPBasic;
    void* plugInRef;
};

// Padding values of inputPadding and friends other than a byte value.
enum : int16 {
    // Negative, so none of them can be taken for a byte value, which is never below 0.
    plugInWantsEdgeReplication = -1,
    plugInDoesNotWantPadding = -2,
    plugInWantsErrorOnBoundsException = -3,
};

// The entry point both sides agree on.
using PluginEntryProc = void (*)(int16 selector, FilterRecord* filterRecord, intptr_t* data, int16* result);
