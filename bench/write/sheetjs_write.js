// Writes a JSON list of records as a table (header row of member names) into a
// new, deflated workbook. Usage: node sheetjs_write.js RECORDS.json OUT.xlsx
// (NODE_PATH names the folder holding the xlsx package)
const fs = require("fs");
const XLSX = require("xlsx");

const records = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const book = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(records), "Data");
XLSX.writeFile(book, process.argv[3], { compression: true });
console.log(`rows=${records.length + 1}`);
