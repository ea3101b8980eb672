// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/firmware_file.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "model/number_slice.h"
#include "model/program_file.h"

namespace quern {

namespace {

// A missing number sets Result false and counts as 0.
std::uint8_t FileByte(std::string_view line, int pos, RFirmware& F) {
    std::int64_t v = 0;
    if (!TryParseDec(Slice(line, pos, 2), v)) {
        F.Result = false;
        v = 0;
    }
    return RangeChecked<std::uint8_t>(v);
}

}  // namespace

void DecodeFirmwareLine(std::string_view line, RFirmware& F) {
    F.Result = true;
    if (line.find("TUP") == std::string_view::npos) {
        F.Result = false;
        return;
    }
    const std::size_t at = line.find('*');
    const int p = at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
    F.Hw = FileByte(line, p + 1, F);
    F.Fw = FileByte(line, p + 4, F);
    F.Sub = FileByte(line, p + 7, F);
    const std::size_t semicolon = line.find(';');
    F.Poznamka = semicolon == std::string_view::npos ? std::string_view() : line.substr(semicolon + 1);
}

void ReadFirmwareFile(std::string_view name, RFirmware& F, const std::string& programFolder) {
    const std::string path = FirmwarePath(programFolder, name).string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw std::runtime_error(fmt::format("File path: {} doesnt exists", path));
    }
    std::ifstream in(path, std::ios::binary);
    std::string first;
    if (!in || !std::getline(in, first)) {
        return;  // an empty file leaves the record as it is
    }
    // A line ends at LF, CR LF or a lone CR.
    if (const std::size_t cr = first.find('\r'); cr != std::string::npos) {
        first.resize(cr);
    }
    DecodeFirmwareLine(first, F);
}

void ReadFirmwareFileIfAny(std::string_view name, RFirmware& F, const std::string& programFolder) {
    F.Fw = 0;
    F.Sub = 0;
    F.Hw = 0;
    F.jxaHw = 0;
    F.jxaFw = 0;
    F.Serial.clear();
    std::error_code ec;
    if (std::filesystem::is_regular_file(FirmwarePath(programFolder, name), ec)) {
        RFirmware fresh;
        ReadFirmwareFile(name, fresh, programFolder);
        F = std::move(fresh);
    }
}

}  // namespace quern
