// Byte buffer of one printer command: zero-filled, deep-copied, returned by value.
#pragma once

class Cmd {
  public:
    explicit Cmd(int n);
    Cmd(Cmd const& other);
    Cmd& operator=(Cmd const&) = delete;
    ~Cmd();

    // Clamped index: i < 0 is byte 0, i >= length is the last byte.
    unsigned char& operator[](int i);
    operator unsigned char*() const { return m_data; }
    unsigned char* Data() const { return m_data; }
    int GetLen() const { return m_len; }
    bool IsEmpty() const { return m_len <= 0 || m_data == nullptr; }

  private:
    unsigned char* m_data;
    int m_len;
};
