#include "SystemTray.h"

#include "common/Messages.h"
#include "framework/Application.h"
#include "framework/Dpi.h"
#include "framework/Resources.h"

#include <strsafe.h>

#include <cwchar>
#include <iterator>
#include <utility>

#ifdef _WIN64
static_assert(CSystemTray::kNotifyIconDataSize == 968, "the record the shell is told about");
#endif

namespace {

constexpr DWORD kIconWindowExStyle = WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
constexpr UINT kBalloonTimeoutMs = 5000;

// A class with no cursor, brush or icon, named after the instance and style
// the way generated window classes are; null when it cannot be registered.
const wchar_t* IconWindowClass() noexcept
{
    static const struct Name {
        wchar_t text[64] = {};
        Name() noexcept
        {
            ::StringCchPrintfW(text, std::size(text), L"Afx:%p:%x",
                               static_cast<void*>(fw::Application::InstanceHandle()), 0u);
        }
    } s_name;
    fw::WindowClass iconClass;
    iconClass.name = s_name.text;
    return fw::RegisterWindowClass(iconClass) ? s_name.text : nullptr;
}

// Copies as much of text as fits; null gives an empty field.
template <size_t N>
void CopyField(wchar_t (&field)[N], const wchar_t* text) noexcept
{
    ::StringCchCopyW(field, N, text ? text : L"");
}

} // namespace

CSystemTray::CSystemTray() noexcept : m_nid{}
{
    m_nid.cbSize = kNotifyIconDataSize;
}

CSystemTray::~CSystemTray()
{
    RemoveIcon();
}

UINT CSystemTray::TaskbarCreatedMessage() noexcept
{
    static const UINT message = ::RegisterWindowMessageW(kTaskbarCreatedMessageName);
    return message;
}

void CSystemTray::SetIcon(HICON icon, UINT id) noexcept
{
    m_nid.hIcon = icon;
    m_nid.uFlags |= NIF_ICON;
    m_nid.uID = id;
}

void CSystemTray::SetIconResource(UINT resourceId, UINT id) noexcept
{
    m_uIconResource = resourceId;
    m_nIconSize = 0;
    m_nid.uID = id;
    LoadIconForDpi(fw::WindowDpi(m_hWnd));
}

void CSystemTray::LoadIconForDpi(UINT dpi) noexcept
{
    if (!m_uIconResource)
        return;
    const int size = fw::SmallIconSize(dpi);
    if (size == m_nIconSize)
        return;
    fw::UniqueIcon icon(fw::LoadResIcon(m_uIconResource, size, size));
    if (!icon)
        return;
    m_nid.hIcon = icon.get();
    m_nid.uFlags |= NIF_ICON;
    if (m_bIconAdded) {
        NOTIFYICONDATAW iconOnly = m_nid;
        iconOnly.uFlags = NIF_ICON;
        ::Shell_NotifyIconW(NIM_MODIFY, &iconOnly);
    }
    // The shell has the new one now; the old one may go.
    m_ownedIcon = std::move(icon);
    m_nIconSize = size;
}

void CSystemTray::SetNotifyWindow(HWND window, UINT callbackMessage) noexcept
{
    m_hNotifyWnd = window;
    m_uCallbackMessage = callbackMessage;
}

void CSystemTray::CreateIconWindow()
{
    if (const wchar_t* className = IconWindowClass())
        CreateEx(kIconWindowExStyle, className, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr);
}

bool CSystemTray::AddIcon()
{
    RemoveIcon();
    if (!m_hWnd) {
        CreateIconWindow();
        // Now on the screen with the notification area.
        LoadIconForDpi(fw::WindowDpi(m_hWnd));
    }
    if (!m_hWnd || !m_hNotifyWnd || m_uCallbackMessage == 0)
        return false;

    m_nid.uFlags |= NIF_MESSAGE;
    m_nid.uCallbackMessage = m_uCallbackMessage;
    m_nid.hWnd = m_hWnd;
    m_bIconAdded = ::Shell_NotifyIconW(NIM_ADD, &m_nid) != FALSE;
    return m_bIconAdded;
}

bool CSystemTray::RemoveIcon()
{
    if (m_bIconAdded) {
        ::Shell_NotifyIconW(NIM_DELETE, &m_nid);
        m_bIconAdded = false;
    }
    return true;
}

bool CSystemTray::ShowBalloon(const wchar_t* text, const wchar_t* title)
{
    // Text stored for a hidden icon would pop up at the next AddIcon.
    if (!m_bIconAdded)
        return false;
    m_nid.uFlags |= NIF_INFO;
    m_nid.uTimeout = kBalloonTimeoutMs;
    m_nid.dwInfoFlags = NIIF_NONE;
    CopyField(m_nid.szInfo, text);
    CopyField(m_nid.szInfoTitle, title);
    return ::Shell_NotifyIconW(NIM_MODIFY, &m_nid) != FALSE;
}

void CSystemTray::ClearBalloon()
{
    m_nid.uFlags |= NIF_INFO;
    m_nid.szInfo[0] = L'\0';
    ::Shell_NotifyIconW(NIM_MODIFY, &m_nid);
}

void CSystemTray::SetTip(const wchar_t* tip)
{
    CopyField(m_nid.szTip, tip);
    m_nid.uFlags |= NIF_TIP;
    if (!m_bIconAdded)
        return;
    // The tip alone: with the other flags a balloon still in the record would show again.
    NOTIFYICONDATAW tipOnly = m_nid;
    tipOnly.uFlags = NIF_TIP;
    ::Shell_NotifyIconW(NIM_MODIFY, &tipOnly);
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_uCallbackMessage != 0 && message == m_uCallbackMessage) {
        ::SendMessageW(m_hNotifyWnd, message, wParam, lParam);
        return 1;
    }
    if (message == TaskbarCreatedMessage())
        return OnTaskbarCreated(wParam, lParam);
    switch (message) {
    case WM_DPICHANGED:
        LoadIconForDpi(HIWORD(wParam));
        return 0;
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
        // A new dpi of the screen may come this way only.
        LoadIconForDpi(fw::WindowDpi(m_hWnd));
        break;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

LRESULT CSystemTray::OnTaskbarCreated(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    // The new shell knows no icons: put a shown one back, leave a hidden one.
    LoadIconForDpi(fw::WindowDpi(m_hWnd));
    if (m_bIconAdded)
        AddIcon();
    return 0;
}
