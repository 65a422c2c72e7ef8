// Stand-ins for the pv objects a viewer script uses: every atom it names
// must be an atom of the structure file given second.
const fs = require('fs');
const vm = require('vm');
const atoms = new Set();
for (const line of fs.readFileSync(process.argv[3], 'utf8').split('\n')) {
  const rec = line.substring(0, 6);
  if (rec === 'ATOM  ' || rec === 'HETATM') {
    atoms.add(line.substring(21, 22).trim() + '.' + line.substring(22, 26).trim() + '.' +
              line.substring(12, 16).trim());
  }
}
let names = 0, misses = 0, shapes = 0;
const context = {
  structure: { atom(name) { names++; if (!atoms.has(name)) misses++; return { pos() { return [0, 0, 0]; } }; } },
  cm: { addTube() { shapes++; }, addSphere() { shapes++; } },
};
vm.createContext(context);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), context);
console.log('atoms ' + names + ' misses ' + misses + ' shapes ' + shapes);
