// An environment variable set (or removed, for a null value) for the life of the object.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

} // namespace testsupport
