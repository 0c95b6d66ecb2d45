// .xlsx workbooks: every sheet of the workbook (a few at most), and the bridge statement read
// from its first sheet.

#include "bank/brugstaat/reading.h"
#include "formats/xlsx/workbook.h"
#include "fuzz/fuzz.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(xlsx_trial_balance) {
  try {
    formats::xlsx::Workbook book(input);
    for (std::size_t i = 0; i < book.sheet_names().size() && i < 4; ++i) {
      try {
        book.read_sheet(i);
      } catch (const formats::xlsx::SheetError&) {
      }
    }
  } catch (const formats::xlsx::XlsxError&) {
  }
  try {
    brugstaat::read_xlsx_grid(input);
  } catch (const brugstaat::BrugstaatError&) {
  }
}
