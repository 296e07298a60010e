// Reads the first sheet as display texts and serialises it, as a client of the read route would.
// Usage: node sheetjs_read.js FILE.xlsx  (NODE_PATH names the folder holding the xlsx package)
const XLSX = require("xlsx");

const book = XLSX.readFile(process.argv[2]);
const rows = XLSX.utils.sheet_to_json(book.Sheets[book.SheetNames[0]], { header: 1, raw: false });
const json = JSON.stringify(rows);
console.log(`rows=${rows.length} bytes=${json.length}`);
