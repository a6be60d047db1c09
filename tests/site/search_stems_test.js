// The theme's search script must stem query words exactly as the index's
// stemmer library stems the pages' words. Runs the library's stems of a word
// list (a helper program of the tests) against the script's, in Node.
//   node search_stems_test.js HELPER SEARCH_JS WORD_LIST
"use strict";
const { execFileSync } = require("child_process");
const fs = require("fs");

const [helper, script, list] = process.argv.slice(2);
const search = require(script);
const words = fs.readFileSync(list, "utf8");
const expected = execFileSync(helper, { input: words, encoding: "utf8", maxBuffer: 1 << 26 });
const lines = expected.split("\n").filter((l) => l !== "");
const wrong = [];
for (const line of lines) {
  const [word, ...stems] = line.split("\t");
  const ours = search.searchWords(word).map((w) => {
    const stem = search.searchStem(w);
    const variant = search.stemVariant(stem);
    return variant ? `${stem}/${variant}` : stem;
  });
  if (ours.join("\t") !== stems.join("\t")) wrong.push(`${word}: library ${stems.join(" ")}, script ${ours.join(" ")}`);
}
if (lines.length < 1000) {
  console.error(`the word list gave only ${lines.length} lines`);
  process.exit(1);
}
if (wrong.length) {
  console.error(wrong.slice(0, 50).join("\n"));
  console.error(`${wrong.length} of ${lines.length} words stemmed differently`);
  process.exit(1);
}
console.log(`${lines.length} words stemmed alike`);
