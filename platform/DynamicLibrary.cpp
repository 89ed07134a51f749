/*
 * Wraps dlopen, dlsym and dlclose around a single handle: Load replaces what was loaded before,
 * Symbol looks names up in it, and a failure leaves its text in m_error.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

bool CDynamicLibrary::Load(const std::string& absolutePath)
{
    // Even a rejected path drops the library loaded before.
    Unload();
    if (absolutePath.empty() || absolutePath[0] != '/') {
        m_error = "Not an absolute path: " + absolutePath;
        return false;
    }
    // Clears any older error, so the text read below belongs to this dlopen.
    dlerror();
    m_handle = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* e = dlerror();
        m_error = e ? e : "dlopen failed";
        return false;
    }
    m_error.clear();
    return true;
}

void CDynamicLibrary::Unload()
{
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

void* CDynamicLibrary::Symbol(const std::string& name) const
{
    if (!m_handle) {
        m_error = "No library is loaded";
        return nullptr;
    }
    dlerror();
    void* p = dlsym(m_handle, name.c_str());
    if (!p) {
        const char* e = dlerror();
        m_error = e ? e : ("Symbol not found: " + name);
    }
    return p;
}
