// Checks a bill of materials of hello: CycloneDX's own library validates it
// against the schema of the format version it names, strictly; every program given is
// in it by its SHA-256 and SHA-512, and what the bill says the program holds is what its
// link took. This check reads the link afresh: the files that the linker's
// map names, the package that installed each (dpkg-query), and, from its own
// table below, what a reader expects of that package's code; a file that no
// package owns, from the source package built here that claims it, as that
// package's own .dsc says. Each component
// of others is then in the bill once for each package, with an edge to it
// from the program, its name, version, licence concluded and declared, CPE,
// supplier, and the package URL of that package with the distribution and
// source package, in the form packageurl-js writes, and for a source package
// built here each of its files by name and SHA-256; and the bill lists
// nothing that no program given holds. Each program's edges are said to be
// complete. With --epoch, the bill is dated with the release's time; each
// --archive is a component by its digests that holds one program given;
// each --installer, a Windows installer, is a file by its digests, named as
// the file is, held by the release, with one edge, to the program given
// that it installs;
// with --same-as, each program has the bom-ref it has in that other bill.
// Each --package is a .deb or .rpm of the release, followed by the program
// taken out of it: the bill has the package as a file by its SHA-256 and
// SHA-512, named as the file is, made by hello's makers, with the version
// and package URL that its own fields give (a package of hello's own, in
// hello's namespace), held by the release, with one edge, to the program
// given that it holds. The NTIA's minimum elements are checked too (ntia.js).
//   node check.js [--epoch=seconds] [--archive=file...] [--installer=file...] [--same-as=bill]
//                 [--package file program...] hello-<version>.cdx.json program link-map...
// where each program is followed by the map of its link.
'use strict'
const fs = require('node:fs')
const path = require('node:path')
const crypto = require('node:crypto')
const childProcess = require('node:child_process')
const { Validation } = require('@cyclonedx/cyclonedx-library')
const { PackageURL } = require('packageurl-js')
const parseSpdx = require('spdx-expression-parse')
const { ntiaProblems, allComponents } = require('./ntia.js')

// What a reader expects of the code that a program of hello takes from each
// source package, as its copyright file says: the component's name, the
// SPDX expression of its licence, and the vendor and product of NVD's CPE
// for it. GCC's runtime (libgcc, crtbegin, crtend) comes from the build
// machine's own GCC, from Debian's cross compilers (of its release
// architectures, and of the others, riscv64 among them, from
// gcc-12-cross-ports) and from mingw-w64's GCC alike. musl is MIT, but on
// 32-bit ARM (Debian's armel): there a program links its memcpy,
// src/string/arm/memcpy.S, which is The Android Open Source Project's,
// under the 2-clause BSD licence; its packages declare MIT all the same.
// NVD lists no mingw-w64.
const gcc = {
  name: 'gcc', license: 'GPL-3.0-or-later WITH GCC-exception-3.1', cpe: 'gnu:gcc'
}
const expectedOfSource = new Map([
  ['musl', {
    name: 'musl', license: 'MIT', licenseOnArch: { armel: 'MIT AND BSD-2-Clause' }, cpe: 'musl-libc:musl'
  }],
  ['gcc-12', gcc],
  ['gcc-12-cross', gcc],
  ['gcc-12-cross-ports', gcc],
  ['gcc-mingw-w64', gcc],
  ['mingw-w64', { name: 'mingw-w64', license: 'ZPL-2.1' }]
])

let subject = 'check.js'
function fail (message) {
  console.error(`${subject}: ${message}`)
  process.exit(1)
}

// A command's result, which has 30 seconds to end before it is killed.
function run (command, args) {
  const result = childProcess.spawnSync(command, args, {
    encoding: 'utf8', timeout: 30000, killSignal: 'SIGKILL'
  })
  if (result.error !== undefined) {
    fail(`${command} ${args.join(' ')} failed: ${result.error.message}`)
  }
  return result
}

// The distribution whose packages these are, from its os-release: its ID,
// VERSION_ID and NAME.
function distribution () {
  for (const file of ['/etc/os-release', '/usr/lib/os-release']) {
    if (fs.existsSync(file)) {
      const text = fs.readFileSync(file, 'utf8')
      const field = name => new RegExp(`^${name}="?([^"\n]*)"?$`, 'm').exec(text)?.[1] ?? ''
      if (field('ID') !== '') {
        return { id: field('ID'), versionId: field('VERSION_ID'), name: field('NAME') }
      }
    }
  }
  fail('no ID in /etc/os-release or /usr/lib/os-release: whose packages these are is unknown')
}

function isArchive (file) {
  const handle = fs.openSync(file, 'r')
  const magic = Buffer.alloc(8)
  fs.readSync(handle, magic, 0, 8, 0)
  fs.closeSync(handle)
  return ['!<arch>\n', '!<thin>\n'].includes(magic.toString('latin1'))
}

// The files of others that the link whose GNU ld map is `map` took: every
// object it loaded, and every archive it took a member of, each by its
// absolute path, with the name the map gives it. Not files of others: the
// program's own objects, which CMake names relative to where the link runs,
// files in the program's own tree (the map's folder), and what the linker
// makes itself ("linker stubs", "dll stuff").
function linkedFiles (map) {
  let text
  try {
    text = fs.readFileSync(map, 'utf8')
  } catch (error) {
    fail(`cannot read the link map ${map}: ${error.message}`)
  }
  const lines = text.split('\n')
  if (!lines.includes('Linker script and memory map')) {
    fail(`${map} is not a GNU ld map: it has no 'Linker script and memory map'`)
  }
  const tree = path.dirname(path.resolve(map))

  // "archive(member)" at the start of a line, then what it was taken for.
  const taken = new Set()
  const heading = lines.indexOf('Archive member included to satisfy reference by file (symbol)')
  if (heading !== -1) {
    for (const line of lines.slice(heading + 1)) {
      if (line === '' || /^\s/.test(line)) {
        continue
      }
      const member = /^([^\s(][^(]*)\(([^()]+)\)/.exec(line)
      if (member === null) {
        break // the next section
      }
      taken.add(path.resolve(tree, member[1]))
    }
  }

  const files = new Map()
  for (const line of lines) {
    const load = /^LOAD (.+)$/.exec(line)
    if (load === null || !load[1].includes('/') || !path.isAbsolute(load[1])) {
      continue
    }
    const file = path.resolve(load[1])
    if (!fs.existsSync(file)) {
      fail(`${map} loads ${load[1]}, which is no file`)
    }
    if (path.relative(tree, file).split(path.sep)[0] !== '..') {
      continue
    }
    if (isArchive(file) && !taken.has(file)) {
      continue // searched, and nothing taken
    }
    files.set(file, load[1])
  }
  if (files.size === 0) {
    fail(`${map} names no file of others that the link took: is it the map of a link?`)
  }
  return files
}

// The source package built here that installed `file`, or undefined: a
// record source-package.json beside it that lists the file by its name and
// SHA-256 names the package and the folder that holds its files. What the
// package is, is read from those files themselves: its .dsc gives its name
// (Source), its version and the SHA-256 of each other file, which must be
// what the files there have. As a package URL names it, its arch is
// `source`, and it is its own source package; its files, with the .dsc,
// are what the bill must list for it.
function builtPackageOf (file) {
  const recordFile = path.join(path.dirname(file), 'source-package.json')
  if (!fs.existsSync(recordFile)) {
    return undefined
  }
  const record = JSON.parse(fs.readFileSync(recordFile, 'utf8'))
  if (record.files?.[path.basename(file)] !== digest('sha256', file)) {
    return undefined
  }
  const dscs = fs.readdirSync(record.folder).filter(name => name.endsWith('.dsc'))
  if (dscs.length !== 1) {
    fail(`${record.folder}, the files of the source package that ${recordFile} names, holds ` +
         `${dscs.length} .dsc files, not 1`)
  }
  const dsc = fs.readFileSync(path.join(record.folder, dscs[0]), 'utf8')
  const field = name => new RegExp(`^${name}: *(.+)$`, 'm').exec(dsc)?.[1]
  const listed = /^Checksums-Sha256:\n((?: .+\n)+)/m.exec(dsc)
  if (field('Source') === undefined || field('Version') === undefined || listed === null) {
    fail(`${dscs[0]} has no Source, Version or Checksums-Sha256: is it a .dsc?`)
  }
  const sources = new Map([[dscs[0], digest('sha256', path.join(record.folder, dscs[0]))]])
  for (const line of listed[1].trim().split('\n')) {
    const [sum, , name] = line.trim().split(/ +/)
    const found = digest('sha256', path.join(record.folder, name))
    if (found !== sum) {
      fail(`${name}, of ${dscs[0]}, has the SHA-256 ${found}, not the ${sum} that the .dsc gives`)
    }
    sources.set(name, sum)
  }
  const name = field('Source')
  const version = field('Version')
  return { name, version, arch: 'source', source: name, sourceVersion: version, sources }
}

// The package that installed `file`, as the package database says: its
// name, version, architecture and source package.
const packages = new Map()
function packageOf (file) {
  if (packages.has(file)) {
    return packages.get(file)
  }
  // The database holds each path as installed; a file reached through a
  // symbolic link is found by its real path.
  let owner
  for (const name of new Set([file, fs.realpathSync(file)])) {
    const search = run('dpkg-query', ['--search', name])
    const owners = search.stdout.split('\n')
      .filter(line => !line.startsWith('diversion ') && line.endsWith(`: ${name}`))
      .map(line => line.slice(0, -`: ${name}`.length))
    if (owners.length > 0) {
      owner = owners[0]
      break
    }
  }
  if (owner === undefined) {
    const built = builtPackageOf(file)
    if (built === undefined) {
      fail(`no package owns ${file} (dpkg-query --search), nor does a source package built ` +
           'beside it claim it: what it is, is unknown')
    }
    packages.set(file, built)
    return built
  }
  if (owner.includes(', ')) {
    fail(`${file} is owned by several packages, ${owner}: which one the program took it from is unknown`)
  }
  const show = run('dpkg-query', ['--show',
    '--showformat=${Package}\n${Version}\n${Architecture}\n${source:Package}\n${source:Version}\n',
    owner])
  const fields = show.stdout.split('\n')
  if (show.status !== 0 || fields.length !== 6 || fields.slice(0, 5).includes('')) {
    fail(`dpkg-query --show ${owner} failed: ${show.stderr}${show.stdout}`)
  }
  const [name, version, arch, source, sourceVersion] = fields
  const found = { name, version, arch, source, sourceVersion }
  packages.set(file, found)
  return found
}

// What the program whose link map is `map` holds of others, each package by
// its name and architecture as dpkg writes them (musl-dev:arm64): its
// component's name, upstream version, licences, CPE and supplier, its
// package URL, and the files the link took from it. The package URL names
// the distribution as Syft does (debian-12) and the source package so too:
// its name, and its version after an @ where that is not the package's. A
// source package built here is its own source: it has no upstream, and its
// files, from its .dsc, are in `sources`.
function expectedParts (map, distro) {
  const parts = new Map()
  for (const [file, named] of linkedFiles(map)) {
    const found = packageOf(file)
    const component = expectedOfSource.get(found.source)
    if (component === undefined) {
      fail(`${map}: the program links ${named}, of the package ${found.name}, whose source ` +
           `package ${found.source} this check does not know: read its copyright file, and ` +
           'add its component and licence to the table in tests/bom/check.js')
    }
    const key = `${found.name}:${found.arch}`
    if (!parts.has(key)) {
      // A Debian version is [epoch:]upstream[-revision].
      const upstream = found.version.replace(/^[0-9]+:/, '').replace(/-[^-]*$/, '')
      const source = found.sourceVersion === found.version
        ? found.source
        : `${found.source}@${found.sourceVersion}`
      const qualifiers = {
        arch: found.arch,
        distro: [distro.id, distro.versionId].filter(part => part !== '').join('-')
      }
      if (found.sources === undefined) {
        qualifiers.upstream = source
      }
      parts.set(key, {
        name: component.name,
        version: upstream,
        license: component.licenseOnArch?.[found.arch] ?? component.license,
        declared: component.license,
        cpe: component.cpe === undefined
          ? undefined
          : `cpe:2.3:a:${component.cpe}:${upstream}:*:*:*:*:*:*:*`,
        supplier: distro.name,
        purl: new PackageURL('deb', distro.id, found.name, found.version, qualifiers, null).toString(),
        sources: found.sources,
        files: []
      })
    }
    parts.get(key).files.push(path.basename(file))
  }
  return parts
}

// The parts of `ref`'s edges, as a map like expectedParts' keyed by their
// package URLs' name and arch.
function heldParts (ref, holds, byRef) {
  const parts = new Map()
  for (const held of holds) {
    const part = byRef.get(held)
    if (part === undefined) {
      fail(`${ref} depends on ${held}, which is no component`)
    }
    if (!part.purl) {
      fail(`${held}, which ${ref} holds, has no package URL`)
    }
    let purl
    try {
      purl = PackageURL.fromString(part.purl)
    } catch (error) {
      fail(`${held}: ${part.purl} is no package URL: ${error.message}`)
    }
    const key = `${purl.name}:${purl.qualifiers?.arch}`
    if (parts.has(key)) {
      fail(`${ref} holds the package ${key} twice: ${parts.get(key).part.purl} and ${part.purl}`)
    }
    parts.set(key, { part, purl })
  }
  return parts
}

// A licence choice's one expression, with its acknowledgement, or what the
// choice is if it is not one.
function expressionOf (licenses) {
  if (licenses?.length === 1 && licenses[0].expression !== undefined) {
    return `${licenses[0].expression} (${licenses[0].acknowledgement})`
  }
  return JSON.stringify(licenses)
}

function compare (program, ref, expected, held) {
  for (const [key, want] of expected) {
    if (!held.has(key)) {
      fail(`${program} (${ref}) links ${want.files.join(' ')} of the package ${key}, ` +
           `${want.name} ${want.version}, and the bill has no edge from it to that package; ` +
           `it holds [${[...held.keys()].join(' ')}]`)
    }
    const { part, purl } = held.get(key)
    const got = {
      name: part.name,
      version: part.version,
      license: expressionOf(part.licenses),
      declared: expressionOf(part.evidence?.licenses),
      cpe: part.cpe,
      supplier: part.supplier?.name,
      purl: part.purl
    }
    const wanted = {
      ...want,
      license: `${want.license} (concluded)`,
      declared: `${want.declared} (declared)`
    }
    for (const field of ['name', 'version', 'license', 'declared', 'cpe', 'supplier', 'purl']) {
      if (got[field] !== wanted[field]) {
        fail(`${part['bom-ref']}, of ${key} in ${program}: its ${field} is '${got[field]}', ` +
             `not '${wanted[field]}'`)
      }
    }
    if (purl.toString() !== part.purl) {
      fail(`${part['bom-ref']}: its package URL ${part.purl} is not in its canonical form, ` +
           `${purl.toString()}`)
    }
    // A source package built here: each of its files by name and SHA-256,
    // its upstream tarball's signature (.asc) a digital signature, and every
    // other file its source distribution.
    const references = part.externalReferences ?? []
    if (want.sources === undefined && references.length > 0) {
      fail(`${part['bom-ref']}, of ${key} in ${program}: external references, ` +
           `[${references.map(r => r.url).join(' ')}], and it is no source package built here`)
    }
    for (const [name, sum] of want.sources ?? []) {
      const type = name.endsWith('.asc') ? 'digital-signature' : 'source-distribution'
      const found = references.filter(r => r.url === name)
      const sums = found.flatMap(r => (r.hashes ?? []).filter(h => h.alg === 'SHA-256').map(h => h.content))
      if (found.length !== 1 || found[0].type !== type || sums.length !== 1 || sums[0] !== sum) {
        fail(`${part['bom-ref']}, of ${key} in ${program}: no one ${type} reference to its ` +
             `source file ${name} with the SHA-256 ${sum}; it has ` +
             `[${references.map(r => `${r.type} ${r.url}`).join(', ')}]`)
      }
    }
    if (want.sources !== undefined && references.length !== want.sources.size) {
      fail(`${part['bom-ref']}: ${references.length} external references, not the ` +
           `${want.sources.size} files of its source package`)
    }
    for (const expression of [want.license, want.declared]) {
      try {
        parseSpdx(expression)
      } catch (error) {
        fail(`${part['bom-ref']}: '${expression}' is no SPDX expression: ${error.message}`)
      }
    }
  }
  for (const [key, { part }] of held) {
    if (!expected.has(key)) {
      fail(`the bill says ${program} (${ref}) holds ${part['bom-ref']}, and its link takes ` +
           `nothing of the package ${key}; it takes of [${[...expected.keys()].join(' ')}]`)
    }
  }
}

function digest (algorithm, file) {
  return crypto.createHash(algorithm).update(fs.readFileSync(file)).digest('hex')
}

// The component with `file`'s SHA-256, which must have its SHA-512 too.
function componentOf (bom, file, what) {
  const sha256 = digest('sha256', file)
  const sha512 = digest('sha512', file)
  const component = allComponents(bom).find(c =>
    (c.hashes ?? []).some(h => h.alg === 'SHA-256' && h.content === sha256))
  if (component === undefined) {
    fail(`no component has the SHA-256 of ${what} ${file}, ${sha256}`)
  }
  if (!(component.hashes ?? []).some(h => h.alg === 'SHA-512' && h.content === sha512)) {
    fail(`${component['bom-ref']}, ${file}, has not its SHA-512, ${sha512}`)
  }
  return { component, sha256 }
}

// What the package `file` says of itself, as its package manager reads it:
// its name, its version with its revision, and its architecture.
function packageFields (file, kind) {
  const [command, args] = kind === 'deb'
    ? ['dpkg-deb', ['--show', '--showformat=${Package}\n${Version}\n${Architecture}\n', file]]
    : ['rpm', ['--query', '--package', '--queryformat', '%{NAME}\n%{VERSION}-%{RELEASE}\n%{ARCH}\n', file]]
  const result = run(command, args)
  const fields = result.stdout.split('\n')
  if (result.status !== 0 || fields.length !== 4 || fields.slice(0, 3).includes('')) {
    fail(`${command} ${args.join(' ')} failed: ${result.stderr}${result.stdout}`)
  }
  const [name, version, arch] = fields
  return { name, version, arch }
}

// The package `file`, a .deb or .rpm, holding `program`.
function checkPackage (bom, edges, programs, file, program) {
  const kind = path.extname(file).slice(1)
  if (!['deb', 'rpm'].includes(kind)) {
    fail(`--package ${file} is neither a .deb nor an .rpm`)
  }
  const { component } = componentOf(bom, file, 'the package')
  const ref = component['bom-ref']
  const own = packageFields(file, kind)
  // A package of hello's own: in hello's namespace, of the kind of its file.
  const purl = new PackageURL(kind, 'hello', own.name, own.version, { arch: own.arch }, null).toString()
  const got = {
    type: component.type,
    name: component.name,
    version: component.version,
    purl: component.purl,
    'bom-ref': ref,
    supplier: component.supplier?.name
  }
  const wanted = {
    type: 'file',
    name: path.basename(file),
    version: own.version,
    purl,
    'bom-ref': purl,
    supplier: bom.metadata.component.supplier?.name
  }
  for (const field of Object.keys(wanted)) {
    if (got[field] !== wanted[field]) {
      fail(`${ref}, the package ${file} (${own.name} ${own.version} ${own.arch}): its ${field} ` +
           `is '${got[field]}', not '${wanted[field]}'`)
    }
  }
  const release = bom.metadata.component['bom-ref']
  if (!(edges.get(release) ?? []).includes(ref)) {
    fail(`the release ${release} does not hold ${ref}, the package ${file}`)
  }
  const sum = digest('sha256', program)
  const holds = edges.get(ref) ?? []
  const held = allComponents(bom).find(c => c['bom-ref'] === holds[0])
  if (holds.length !== 1 || !programs.has(holds[0]) ||
      !(held?.hashes ?? []).some(h => h.alg === 'SHA-256' && h.content === sum)) {
    fail(`${ref} holds [${holds.join(' ')}], not the one program given that is ${program}, ` +
         `taken out of ${file}, ${sum}`)
  }
  console.log(`${file}: ${ref}, holds ${holds[0]}, as ${program} taken out of it is`)
  return ref
}

async function main () {
  const args = process.argv.slice(2)
  let epoch
  let sameAs
  const archives = []
  const installers = []
  const packages = []
  while (args[0]?.startsWith('--')) {
    const option = args.shift()
    if (option === '--package') {
      if (args.length < 2) {
        fail('--package needs the package and the program taken out of it')
      }
      packages.push(args.splice(0, 2))
      continue
    }
    if (option.startsWith('--epoch=')) {
      epoch = option.slice('--epoch='.length)
      if (!/^[0-9]+$/.test(epoch)) {
        fail(`--epoch=${epoch} is not a whole number of seconds`)
      }
    } else if (option.startsWith('--archive=')) {
      archives.push(option.slice('--archive='.length))
    } else if (option.startsWith('--installer=')) {
      installers.push(option.slice('--installer='.length))
    } else if (option.startsWith('--same-as=')) {
      sameAs = option.slice('--same-as='.length)
    } else {
      fail(`unknown option ${option}`)
    }
  }
  const [file, ...pairs] = args
  if (file === undefined || pairs.length === 0 || pairs.length % 2 !== 0) {
    fail('usage: node check.js [--epoch=seconds] [--archive=file...] [--installer=file...] ' +
         '[--same-as=bill] ' +
         '[--package file program...] bom.cdx.json program link-map [program link-map...]')
  }
  subject = file
  const text = fs.readFileSync(file, 'utf8')
  const bom = JSON.parse(text)
  const version = bom.specVersion
  if (bom.bomFormat !== 'CycloneDX' || version !== '1.6') {
    fail(`not CycloneDX 1.6 (bomFormat ${bom.bomFormat}, specVersion ${bom.specVersion})`)
  }
  const errors = await new Validation.JsonStrictValidator(version).validate(text)
  if (errors !== null) {
    fail(`invalid CycloneDX ${version}:\n${JSON.stringify(errors, null, 2)}`)
  }

  if (epoch !== undefined) {
    // ISO 8601 in UTC, to the second or finer.
    const timestamp = bom.metadata?.timestamp
    const when = new Date(Number(epoch) * 1000).toISOString().replace('.000Z', 'Z')
    if (!/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?Z$/.test(timestamp) ||
        Date.parse(timestamp) !== Number(epoch) * 1000) {
      fail(`its metadata.timestamp is ${timestamp}, not the release's time ${when} (--epoch=${epoch})`)
    }
    console.log(`${file}: dated ${timestamp}, the release's time (--epoch=${epoch})`)
  }

  const problems = ntiaProblems(bom)
  if (problems.length > 0) {
    fail(`it lacks the NTIA's minimum elements:\n  ${problems.join('\n  ')}`)
  }

  const distro = distribution()
  const components = allComponents(bom)
  const byRef = new Map(components.map(c => [c['bom-ref'], c]))
  const edges = new Map(bom.dependencies.map(d => [d.ref, d.dependsOn ?? []]))
  const complete = new Set((bom.compositions ?? [])
    .filter(c => c.aggregate === 'complete').flatMap(c => c.dependencies ?? []))
  const other = sameAs === undefined ? undefined : JSON.parse(fs.readFileSync(sameAs, 'utf8'))
  const described = new Set()
  const programs = new Set()
  for (let at = 0; at < pairs.length; at += 2) {
    const [program, map] = pairs.slice(at, at + 2)
    const { component, sha256 } = componentOf(bom, program, 'the program')
    const ref = component['bom-ref']
    // hello's own package URL, of its version, naming its target.
    let purl
    try {
      purl = PackageURL.fromString(component.purl ?? '')
    } catch (error) {
      fail(`${ref}: its package URL '${component.purl}' is none: ${error.message}`)
    }
    if (purl.type !== 'generic' || purl.name !== 'hello' || purl.version !== bom.metadata.component.version ||
        !purl.qualifiers?.target || purl.toString() !== component.purl || ref !== component.purl) {
      fail(`${ref}: its package URL is ${component.purl}, not pkg:generic/hello@` +
           `${bom.metadata.component.version}?target=<target>, as its bom-ref too`)
    }
    if (other !== undefined) {
      const there = allComponents(other).find(c =>
        (c.hashes ?? []).some(h => h.alg === 'SHA-256' && h.content === sha256))
      if (there?.['bom-ref'] !== ref) {
        fail(`${program} is ${ref} here, and ${there?.['bom-ref']} in ${sameAs}`)
      }
    }
    if (!complete.has(ref)) {
      fail(`no composition says that ${ref}'s edges are complete, as its link gives them`)
    }
    const holds = edges.get(ref) ?? []
    const expected = expectedParts(map, distro)
    compare(program, ref, expected, heldParts(ref, holds, byRef))
    described.add(ref)
    programs.add(ref)
    holds.forEach(held => described.add(held))
    const parts = [...expected.values()].map(p => `${p.name} ${p.version} under ${p.license} (${p.purl})`)
    console.log(`${program}: ${sha256}, ${ref}, holds ${parts.join(', ')}, as ${map} says`)
  }
  for (const archive of archives) {
    const { component } = componentOf(bom, archive, 'the archive')
    const held = (component.components ?? []).map(c => c['bom-ref'])
    if (component.type !== 'file' || held.length !== 1 || !programs.has(held[0]) ||
        !(edges.get(component['bom-ref']) ?? []).includes(held[0])) {
      fail(`${component['bom-ref']}, ${archive}, is not a file that holds one of the programs ` +
           `given, with an edge to it: it holds [${held.join(' ')}]`)
    }
    described.add(component['bom-ref'])
    console.log(`${archive}: ${component['bom-ref']}, holds ${held[0]}`)
  }
  const release = edges.get(bom.metadata.component['bom-ref']) ?? []
  for (const installer of installers) {
    const { component } = componentOf(bom, installer, 'the installer')
    const ref = component['bom-ref']
    const installs = edges.get(ref) ?? []
    if (component.type !== 'file' || component.name !== path.basename(installer) ||
        !release.includes(ref) || installs.length !== 1 || !programs.has(installs[0])) {
      fail(`${ref}, ${installer}, is not a file named as it is, held by the release, with one ` +
           `edge, to one of the programs given: its edges go to [${installs.join(' ')}]`)
    }
    // Its own target's program, as the file's name says.
    const target = PackageURL.fromString(installs[0]).qualifiers?.target
    if (!path.basename(installer).endsWith(`-${target}.msi`)) {
      fail(`${ref}, ${installer}, installs ${installs[0]}, the program of another target`)
    }
    described.add(ref)
    console.log(`${installer}: ${ref}, installs ${installs[0]}`)
  }
  for (const [packageFile, program] of packages) {
    described.add(checkPackage(bom, edges, programs, packageFile, program))
  }
  for (const component of components) {
    if (!described.has(component['bom-ref'])) {
      fail(`it lists ${component['bom-ref']}, which is none of the programs, archives or ` +
           'packages given, nor held by one')
    }
  }
  console.log(`${file}: valid CycloneDX ${version}, with the NTIA's minimum elements`)
}

main().catch(error => fail(error.stack ?? String(error)))
