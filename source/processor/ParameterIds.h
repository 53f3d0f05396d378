#pragma once

// Parameter IDs: stored in every saved project and referenced by host automation.
// They never change.
namespace ParameterIds
{
inline constexpr const char* reduction = "reduction";
inline constexpr const char* decay = "decay";
inline constexpr const char* sensitivity = "sensitivity";
inline constexpr const char* preserve = "preserve";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";

inline constexpr int versionHint = 1;
} // namespace ParameterIds
