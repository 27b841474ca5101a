// A host of the engine library, as the speech SDK is one: it loads the
// library by path, finds the two exports and calls the manager and instance
// through its own declarations of their slot lists, never the engine's headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ResKey {
    int32_t id;
    char type[16];
};
ResKey key(int32_t id, const char* type);

typedef int (*Callback)(void* user, const char* result);

// Instance slots: destructors first.
class Instance {
public:
    virtual ~Instance() {}
    virtual int setParameter(const char* name, const char* value) = 0;
    virtual int getParameter(const char* name, char* value, int len) = 0;
    virtual int getResult(const char* kind, char* text, int len, int* outLen) = 0;
    virtual int registerCallBacks(const char* kind, Callback fn, void* user) = 0;
    virtual int unRegisterCallBacks(const char* kind) = 0;
    virtual int start(const ResKey* sets, int n) = 0;
    virtual int stop() = 0;
    virtual int write(const void* samples, int nBytes, int status) = 0;
};

// Manager slots 0 to 9; the destructors are 10 and 11.
class Manager {
public:
    virtual int create(Instance** out) = 0;
    virtual int destroy(Instance* inst) = 0;
    virtual int setParam(const char* name, const char* value) = 0;
    virtual int getParam(const char* name, char* value, uint32_t len) = 0;
    virtual int resourceAdd(const ResKey* key, const void* res, int32_t location, uint32_t size, const ResKey* deps,
                            uint32_t nDeps) = 0;
    virtual int resourceUpdate(const ResKey* key, const void* res, uint32_t size, const ResKey* deps,
                               uint32_t nDeps) = 0;
    virtual int resourceSave(const ResKey* key, void* buf, uint32_t maxLength, uint32_t* written) = 0;
    virtual int resourceDelete(const ResKey* key) = 0;
    virtual int resourceSetParameter(const ResKey* key, const char* name, const char* value) = 0;
    virtual int resourceGetParameter(const ResKey* key, const char* name, char* value, uint32_t len) = 0;
    virtual ~Manager() {}
};

// The library, loaded once per process.
class Engine {
public:
    static Engine& get();
    int initialize(Manager** out, const char* cfgPath) const { return init_(out, cfgPath); }
    int uninitialize(Manager* mgr) const { return uninit_(mgr); }
    void* handle() const { return handle_; }

private:
    Engine();
    void* handle_ = nullptr;
    int (*init_)(Manager**, const char*) = nullptr;
    int (*uninit_)(Manager*) = nullptr;
};

// The function in slot i of an object's virtual table.
template <class Fn>
Fn slot(void* object, int i)
{
    return reinterpret_cast<Fn*>(*reinterpret_cast<void***>(object))[i];
}

// A fresh folder under the test's temporary directory.
std::string temp_dir();
void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
// The text's lines, each ended by a line feed (a last line without one is left out).
std::vector<std::string> lines(const std::string& text);
bool exists(const std::string& path);
// A resource made by wkx-mkres ("filler" or "keyword") from its text lines.
std::string make_res(const char* kind, const std::string& lines);
// A [log] section that logs everything into the file, flushing each line.
std::string log_section(const std::string& logFile, int level = 0);

} // namespace host
