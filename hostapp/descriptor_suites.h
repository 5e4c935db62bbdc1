// The host's descriptor services: the descriptor registry suite, the action descriptor suite
// (versions 5 and 2 share one table of descriptors) and the read and write procs of the recorded
// step of an action. A recorded step lives in a host handle as the JSON text of its descriptor.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "descriptors.h"
#include "registry_store.h"
#include "trace_log.h"

namespace quillmark {

class FilterHost;

class DescriptorServices {
public:
    // One run's services; the registry outlives them.
    DescriptorServices(FilterHost& host, RegistryStore& registry, TraceLog& trace);
    ~DescriptorServices();
    DescriptorServices(const DescriptorServices&) = delete;
    DescriptorServices& operator=(const DescriptorServices&) = delete;

    const PSDescriptorRegistryProcs* registrySuite() const { return &registrySuite_; }
    const PSActionDescriptorProcs* descriptorSuite() const { return &descriptorSuite_; }
    ReadDescriptorProcs* readProcs() { return &readProcs_; }
    WriteDescriptorProcs* writeProcs() { return &writeProcs_; }

    // Hands the plug-in a descriptor that it frees with the action descriptor suite.
    PIActionDescriptor hand(Descriptor d);
    // The live descriptor behind a plug-in's pointer, or null.
    Descriptor* find(PIActionDescriptor d);

    // A recorded step in a new host handle, and the step a handle holds (false when it holds none).
    Handle stepHandle(const Descriptor& d);
    bool readStep(Handle h, Descriptor& d) const;
    // The handle the plug-in's last closed write token became, or null.
    Handle lastWrittenStep() const { return lastWritten_; }

    // Reports descriptors the plug-in did not free and tokens it did not close.
    void reportLeftovers();

    // The suites' and procs' work; the C entry points forward here.
    SPErr registerDescriptor(const char* key, PIActionDescriptor d, Boolean persistent);
    SPErr eraseDescriptor(const char* key);
    SPErr getRegistered(const char* key, PIActionDescriptor* d);
    SPErr makeDescriptor(PIActionDescriptor* d);
    SPErr freeDescriptor(PIActionDescriptor d);
    SPErr hasKey(PIActionDescriptor d, DescriptorKeyID key, Boolean* has);
    SPErr put(PIActionDescriptor d, DescriptorKeyID key, DescriptorValue value);
    SPErr get(PIActionDescriptor d, DescriptorKeyID key, const DescriptorValue** value);
    PIReadDescriptor openRead(PIDescriptorHandle h);
    OSErr closeRead(PIReadDescriptor token);
    Boolean nextKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32* flags);
    OSErr currentValue(PIReadDescriptor token, const DescriptorValue** value);
    PIWriteDescriptor openWrite();
    OSErr closeWrite(PIWriteDescriptor token, PIDescriptorHandle* h);
    OSErr putStep(PIWriteDescriptor token, DescriptorKeyID key, DescriptorValue value);

private:
    struct ReadToken {
        Descriptor step;
        size_t next = 0;     // the next key getKey gives
        bool onKey = false;  // getKey has given the key before `next`
    };

    FilterHost& host_;
    RegistryStore& registry_;
    TraceLog& trace_;
    std::map<const void*, std::unique_ptr<Descriptor>> descriptors_;
    std::map<const void*, std::unique_ptr<ReadToken>> readTokens_;
    std::map<const void*, std::unique_ptr<Descriptor>> writeTokens_;
    Handle lastWritten_ = nullptr;

    PSDescriptorRegistryProcs registrySuite_{};
    PSActionDescriptorProcs descriptorSuite_{};
    ReadDescriptorProcs readProcs_{};
    WriteDescriptorProcs writeProcs_{};
};

}  // namespace quillmark
