// Prints the number of user-perceived characters of each text in the JSON
// array given, by the graphemer package's segmentation.
const Graphemer = require('graphemer').default;
const splitter = new Graphemer();
const texts = JSON.parse(process.argv[2]);
process.stdout.write(JSON.stringify(texts.map((text) => splitter.countGraphemes(text))));
