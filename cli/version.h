// The program's version texts.
#pragma once

// The program word, as the version line and the update check name it.
inline constexpr const char* kProgramWord = "tarvelix";
// Version and build date.
inline constexpr const char* kVersionText = "1.0.8055 - 2022-12-12";
