// A font description for the font's users, with the platform handle made
// from it whenever a setting changes.
#pragma once

#include "Shim/Win32/Win32Font.h"

// Style bits.
constexpr int FONT_BOLD = 1;
constexpr int FONT_ITALIC = 2;
constexpr int FONT_UNDERLINE = 4;
constexpr int FONT_STRIKEOUT = 8;

class IXJFont {
public:
    virtual ~IXJFont() = default;
    virtual int GetValue() = 0;
    virtual void SetValue(int value) = 0;
    virtual char* GetName() = 0;
    virtual void SetName(const char* name) = 0;
    virtual int GetSize() = 0;
    virtual void SetSize(int size) = 0;
    virtual void SetStyle(int style) = 0;
    virtual int GetStyle() = 0;
    virtual void Assign(IXJFont* other) = 0;
    virtual ShimFont* GetHandle() = 0;
};

class TFont : public IXJFont {
public:
    TFont() = default;
    ~TFont() override;
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    int GetValue() override { return m_value; }
    void SetValue(int value) override;
    // A new copy of the name (null when none); the caller frees it.
    char* GetName() override;
    void SetName(const char* name) override;
    int GetSize() override { return m_size; }
    void SetSize(int size) override;
    void SetStyle(int style) override;
    int GetStyle() override { return m_style; }
    void Assign(IXJFont* other) override;
    ShimFont* GetHandle() override { return m_handle; }
    void CreateHandle();

private:
    int m_value = 0;
    char* m_name = nullptr;
    int m_size = 0;
    int m_style = 0;
    ShimFont* m_handle = nullptr;
};
