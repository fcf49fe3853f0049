#include "Command/Cmd.h"

#include <cstring>

Cmd::Cmd(int n) : m_data(nullptr), m_len(0) {
    if (n > 0) {
        m_data = new unsigned char[n]();
        m_len = n;
    }
}

Cmd::Cmd(Cmd const& other) : m_data(nullptr), m_len(0) {
    if (other.m_len > 0 && other.m_data != nullptr) {
        m_data = new unsigned char[other.m_len]();
        m_len = other.m_len;
        memcpy(m_data, other.m_data, m_len);
    }
}

Cmd::~Cmd() {
    delete[] m_data;
}

unsigned char& Cmd::operator[](int i) {
    // The text command makers place their closing carriage return by indexing at the
    // buffer's length; the clamp turns that into the last byte.
    if (m_len <= 0) {
        // An empty buffer has no byte to give; writes go to a scratch byte instead of
        // through a null pointer.
        thread_local unsigned char s_scratch;
        s_scratch = 0;
        return s_scratch;
    }
    if (i < 0) i = 0;
    if (i >= m_len) i = m_len - 1;
    return m_data[i];
}
