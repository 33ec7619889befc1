#pragma once
// The desktop channel between the host and the app: settings the app shows but only the
// host can carry out. Today that is starting the program at the user's desktop sign-in where
// the program must start elevated (a Windows logon task); elsewhere the app writes its own
// autostart entry and the host does not answer on this channel. Qt-free, like the VPN
// channel's contract.

namespace velunar::contract::desktop {

inline constexpr const char* kChannelName = "com.tallowmere.velunar/desktop";

namespace method {
// No arguments; answers true or false.
inline constexpr const char* kStartAtLogin = "startAtLogin";
// A map {enabled: bool}; answers null, or the error below with the system's reason.
inline constexpr const char* kSetStartAtLogin = "setStartAtLogin";
}  // namespace method

namespace key {
inline constexpr const char* kEnabled = "enabled";
}  // namespace key

inline constexpr const char* kFailed = "startAtLoginFailed";

}  // namespace velunar::contract::desktop
