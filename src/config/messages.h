// The product's message catalogue TR.TQS and the program's exit procedure,
// which restores the cursor shape at every end and reports a run-time error
// with the catalogue's message for its code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

constexpr int CatalogueSize = 100;
constexpr std::size_t CatalogueRecordSize = 64;

// Message n (1 to 100); ">> Tessimal string #n" when the catalogue has
// none. The catalogue is loaded on the first call, once per run.
std::string CatalogueString(int number);
// Message n with its placeholders filled from assignments such as
// "%1=A.TXT;%2='x;y'". Malformed assignments end the program.
std::string FormatMessage(int number, std::string_view assignments);
// The segment and offset as hexadecimal text, e.g. 0001:02A3.
std::string FormatErrorAddress(uint32_t address);
// The program's exit procedure (installed by the path-parameter start-up).
void ExitHandler();

void ResetMessages();

}  // namespace tq
