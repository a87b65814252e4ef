/*
 * Holds font settings and keeps a platform font in step with them. Each setter stores its value
 * and then calls CreateHandle, which replaces the handle, so a pointer from GetHandle must not be
 * kept across a change.
 */
#include "Files/Platform/TFont.h"

#include <cstring>

#include "Platform/MemoryManager.h"

namespace {
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    auto* out = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(out, text, n + 1);
    return out;
}
}  // namespace

TFont::~TFont() {
    Shim_DeleteFont(m_handle);
    MemoryManager::Free(m_name);
}

void TFont::SetValue(int value) {
    m_value = value;
    CreateHandle();
}

char* TFont::GetName() { return CopyText(m_name); }

void TFont::SetName(const char* name) {
    // Without this test, passing the stored pointer itself would free the text before it is
    // copied.
    if (name != m_name) {
        MemoryManager::Free(m_name);
        m_name = CopyText(name);
    }
    CreateHandle();
}

void TFont::SetSize(int size) {
    m_size = size;
    CreateHandle();
}

void TFont::SetStyle(int style) {
    m_style = style;
    CreateHandle();
}

void TFont::Assign(IXJFont* other) {
    if (other == nullptr || other == this) return;
    m_value = other->GetValue();
    MemoryManager::Free(m_name);
    // GetName returns a separate copy for the caller to free, so this font can keep it as its own.
    m_name = other->GetName();
    m_size = other->GetSize();
    m_style = other->GetStyle();
    CreateHandle();
}

void TFont::CreateHandle() {
    Shim_DeleteFont(m_handle);
    ShimFont request;
    request.height = m_size;
    request.weight = (m_style & FONT_BOLD) ? SHIM_FW_BOLD : SHIM_FW_NORMAL;
    request.italic = (m_style & FONT_ITALIC) != 0;
    request.underline = (m_style & FONT_UNDERLINE) != 0;
    request.strikeOut = (m_style & FONT_STRIKEOUT) != 0;
    request.charSet = SHIM_ANSI_CHARSET;
    request.pitchAndFamily = SHIM_FF_SWISS;
    // A name that does not fit is cut to leave the last byte for the terminator.
    if (m_name) std::strncpy(request.faceName, m_name, sizeof request.faceName - 1);
    m_handle = Shim_CreateFont(request);
}
