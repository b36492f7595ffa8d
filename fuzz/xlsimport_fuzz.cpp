// Fuzzes the .xls import reader: the input is the file (see importcheck.h for what is checked).
#include <cstddef>
#include <cstdint>

#include "importcheck.h"

FUZZ_TARGET(xlsimport) {
    return torvane::fuzz::CheckImportFile(data, size, ".xls");
}
