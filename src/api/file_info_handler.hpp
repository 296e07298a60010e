#pragma once
// GET /api/v1/file-info: a workbook's size, modification time, sheets with their sizes and merged
// ranges, and the header judgement of every sheet.
#include "http/context.hpp"

namespace tabulon {

void getFileInfo(http::Context& ctx);

}  // namespace tabulon
