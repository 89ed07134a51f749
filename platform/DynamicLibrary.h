// A shared library loaded at run time by absolute path and looked up by symbol name.
#pragma once

#include <string>

class CDynamicLibrary {
public:
    CDynamicLibrary() = default;
    ~CDynamicLibrary() { Unload(); }
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    // Loads the library; only absolute paths are accepted, so no search path decides what runs.
    bool Load(const std::string& absolutePath);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    // Address of an exported symbol, or nullptr.
    void* Symbol(const std::string& name) const;
    // Text of the last failure of Load or Symbol.
    const std::string& GetError() const { return m_error; }

private:
    void* m_handle = nullptr;
    mutable std::string m_error;
};
