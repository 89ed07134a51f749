// A thread that obeys a file's or folder's permission bits while this lives, also when the tests run
// as root: the calling thread gives up the capabilities that pass over them (threads it starts
// meanwhile inherit that), and takes them back at the end. For folders that can be written but not
// listed, and the like.
#pragma once

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class NoFileOverride {
public:
    NoFileOverride()
    {
        m_bSaved = ::syscall(SYS_capget, &m_Header, m_Saved) == 0;
        if (!m_bSaved)
            return;
        __user_cap_data_struct reduced[2] = {m_Saved[0], m_Saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        EXPECT_EQ(::syscall(SYS_capset, &m_Header, reduced), 0);
    }
    ~NoFileOverride()
    {
        if (m_bSaved)
            ::syscall(SYS_capset, &m_Header, m_Saved);
    }
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;

private:
    __user_cap_header_struct m_Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_Saved[2] = {};
    bool m_bSaved = false;
};

} // namespace testsupport
