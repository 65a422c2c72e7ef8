// Stand-ins for the pv objects a viewer script uses: every atom it names
// must be an atom of the structure file given after it. Takes one or more
// pairs (script, structure) and prints one line a script:
// "<script>: atoms N misses M shapes S", or "<script>: ERROR ..." (and the
// status is 1) when the script throws.
const fs = require('fs');
const vm = require('vm');
function atomsOf(pdb) {
  const atoms = new Set();
  for (const line of fs.readFileSync(pdb, 'utf8').split('\n')) {
    const rec = line.substring(0, 6);
    if (rec === 'ATOM  ' || rec === 'HETATM') {
      atoms.add(line.substring(21, 22).trim() + '.' + line.substring(22, 26).trim() + '.' +
                line.substring(12, 16).trim());
    }
  }
  return atoms;
}
let failed = false;
for (let k = 2; k + 1 < process.argv.length; k += 2) {
  const script = process.argv[k];
  const atoms = atomsOf(process.argv[k + 1]);
  let names = 0, misses = 0, shapes = 0;
  const context = {
    structure: { atom(name) { names++; if (!atoms.has(name)) misses++; return { pos() { return [0, 0, 0]; } }; } },
    cm: { addTube() { shapes++; }, addSphere() { shapes++; } },
  };
  vm.createContext(context);
  try {
    vm.runInContext(fs.readFileSync(script, 'utf8'), context);
    console.log(script + ': atoms ' + names + ' misses ' + misses + ' shapes ' + shapes);
  } catch (e) {
    failed = true;
    console.log(script + ': ERROR ' + e.name + ': ' + e.message);
  }
}
process.exitCode = failed ? 1 : 0;
