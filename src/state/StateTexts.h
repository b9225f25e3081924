#pragma once

#include <string_view>

// User-visible texts of the application state that more than one of its files uses.
namespace kadenzo::texts {

inline constexpr std::string_view kMediaSourceNowPlaying = "MPRIS";
inline constexpr std::string_view kMediaSourceFallback = "降级（窗口标题）";

inline constexpr std::string_view kReasonManual = "本地手动记录命中，基调已锁定，不再接受云端 / AI 的波动";
inline constexpr std::string_view kReasonCloud = "命中云端曲库缓存，已锁定";
inline constexpr std::string_view kReasonAI = "前两级未命中，由实时音频分析给出（已过稳定化）";

inline constexpr std::string_view kModeLiveAI = "AI 实时输入";
inline constexpr std::string_view kModePlayer = "伴奏播放器";

// Followed by why the desktop cannot keep secrets.
inline constexpr std::string_view kUnkeptSecret = "云端 Secret 只在本次运行有效，重启后需重新填写：";
inline constexpr std::string_view kUnreadableSecret = "读不到已保存的云端 Secret：";

// Followed by why the local library cannot be opened at all.
inline constexpr std::string_view kLibraryUnopenable = "本地曲库无法打开，文件已原样保留：";

}  // namespace kadenzo::texts
