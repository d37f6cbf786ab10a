// Questions put to the user on the terminal: answers from standard input, prompts on standard
// error, so that standard output stays the tool's own report.
#pragma once

#include <optional>
#include <string>
#include <vector>

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

// Reads one line without echo, showing a '*' for each character typed; nothing at end of input.
std::optional<std::string> read_masked(const std::string& prompt);

// Shows `prompt` followed by the choices ("[Y]es, [N]o, [C]ancel? ") and reads lines until one
// names a choice by its first letter or in full, regardless of case; its index, or nothing at
// end of input.
std::optional<size_t> ask_choice(const std::string& prompt,
                                 const std::vector<std::string>& choices);
