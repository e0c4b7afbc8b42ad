// Checks a bill of materials of hello: CycloneDX's own library validates it
// against the schema of the format version it names, strictly; every program given is
// in it by its SHA-256 and SHA-512, and what the bill says the program holds is what its
// link took. This check reads the link afresh: the files that the linker's
// map names, the package that installed each (dpkg-query), and, from its own
// table below, what a reader expects of that package's code; a file that no
// package owns, from the source package built here that claims it, as that
// package's own .dsc says. Each package of others is then in the bill once,
// with an edge to it from the program: by its own name, version and package
// URL with the distribution and source package, in the form packageurl-js
// writes, its licence concluded and declared, supplier and maker, the
// SHA-256 of each file linked of it and a copyright that names a holder the
// table below gives; and with one edge to its source package, named,
// versioned and identified as Debian's advisories name it, with its CPE and
// its declared licence, the same hashes and holder. A licence that is one
// SPDX id is a license.id, any other an expression. A source package built
// here is what the program links, with each of its files by name and
// SHA-256. Each program carries hello's licence, the Copyright line of
// LICENSE and its properties; the bill lists nothing that no program given
// holds. Each program's edges are said to be
// complete. With --epoch, the bill is dated with the release's time; each
// --archive is a component by its digests that holds one program given;
// each --installer, a Windows installer, is a file by its digests, named as
// the file is, held by the release, with one edge, to the program given
// that it installs;
// with --same-as, each program has the bom-ref it has in that other bill.
// Each --package is a .deb or .rpm of the release, followed by the program
// taken out of it: the bill has the package as a file by its SHA-256 and
// SHA-512, named as the file is, made by hello's makers, with the version
// that its own fields give and a generic package URL with its file's name,
// held by the release, with one edge, to the program
// given that it holds. --image is the release's container image, an OCI
// layout in a tar: the bill has it as a file by its digests, whose package
// URL is pkg:oci/hello@<its index's digest>?tag=<version>, held by the
// release, with an edge to each program given that a layer of it holds as
// /hello, and to no other. The NTIA's minimum elements are checked too (ntia.js).
//   node check.js [--epoch=seconds] [--archive=file...] [--installer=file...] [--image=file]
//                 [--same-as=bill]
//                 [--package file program...] hello-<version>.cdx.json program link-map...
// where each program is followed by the map of its link.
'use strict'
const fs = require('node:fs')
const path = require('node:path')
const crypto = require('node:crypto')
const childProcess = require('node:child_process')
const zlib = require('node:zlib')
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
// Who makes each upstream (the manufacturer), and a holder of the copyright
// that its copyright file names for what a program links of it.
const gcc = {
  name: 'gcc',
  license: 'GPL-3.0-or-later WITH GCC-exception-3.1',
  cpe: 'gnu:gcc',
  maker: 'The GNU Project',
  holder: 'Free Software Foundation, Inc.'
}
const expectedOfSource = new Map([
  ['musl', {
    name: 'musl',
    license: 'MIT',
    licenseOnArch: { armel: 'MIT AND BSD-2-Clause' },
    cpe: 'musl-libc:musl',
    maker: 'musl',
    holder: 'Rich Felker'
  }],
  ['gcc-12', gcc],
  ['gcc-12-cross', gcc],
  ['gcc-12-cross-ports', gcc],
  ['gcc-mingw-w64', gcc],
  ['mingw-w64', {
    name: 'mingw-w64', license: 'ZPL-2.1', maker: 'The mingw-w64 project', holder: 'the mingw-w64 project'
  }]
])

// What hello's own LICENSE is, as an SPDX id, from its first line.
function ownLicence () {
  const file = path.join(__dirname, '..', '..', 'LICENSE')
  const first = fs.readFileSync(file, 'utf8').split('\n')[0]
  if (first !== 'MIT License') {
    fail(`${file} begins '${first}': this check knows the id of the MIT licence alone`)
  }
  return 'MIT'
}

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
// name, version, architecture and source package, and the source packages
// it was itself built using (its Built-Using: a cross compiler's runtime
// holds gcc-12's code), each "name (= version)".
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
    '--showformat=${Package}\n${Version}\n${Architecture}\n${source:Package}\n${source:Version}\n${Built-Using}\n',
    owner])
  const fields = show.stdout.split('\n')
  if (show.status !== 0 || fields.length !== 7 || fields.slice(0, 5).includes('')) {
    fail(`dpkg-query --show ${owner} failed: ${show.stderr}${show.stdout}`)
  }
  const [name, version, arch, source, sourceVersion, using] = fields
  const builtUsing = using === ''
    ? []
    : using.split(', ').map(relation => {
      const named = /^([a-z0-9][a-z0-9+.-]+) \(= ([^ ()]+)\)$/.exec(relation)
      if (named === null) {
        fail(`${owner}'s Built-Using is '${using}', not each 'source (= version)'`)
      }
      return { name: named[1], version: named[2] }
    })
  const found = { name, version, arch, source, sourceVersion, builtUsing }
  packages.set(file, found)
  return found
}

// What the program whose link map is `map` holds of others, each package by
// its name and architecture as dpkg writes them (musl-dev:arm64): the
// package's own name, version and package URL, its licences, supplier and
// maker, the SHA-256 of each file the link took from it, and its source
// package. The package URL names the distribution as Syft does (debian-12)
// and the source package so too: its name, and its version after an @
// where that is not the package's. The source package is named, versioned
// and identified as Debian's advisories name it: pkg:deb/<ID>/<source>@<its
// version>?arch=source&distro=<ID>-<VERSION_ID>, with the CPE of the
// upstream version. A source package built here is its own source: the
// program links it directly, and its files, from its .dsc, are in `sources`.
function expectedParts (map, distro) {
  const parts = new Map()
  const distroName = [distro.id, distro.versionId].filter(part => part !== '').join('-')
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
      const sourceOf = (name, version) => ({
        name,
        version,
        purl: new PackageURL('deb', distro.id, name, version, { arch: 'source', distro: distroName },
          null).toString(),
        declared: component.license,
        cpe: component.cpe === undefined
          ? undefined
          : `cpe:2.3:a:${component.cpe}:${upstream}:*:*:*:*:*:*:*`
      })
      const source = sourceOf(found.source, found.sourceVersion)
      const sourcePurl = source.purl
      // What Debian built the package using: source packages of the bill
      // too, of the same component, each an edge of the package's source.
      const builtUsing = (found.builtUsing ?? []).map(using => sourceOf(using.name, using.version))
      const built = found.sources !== undefined
      parts.set(key, {
        component: component.name,
        name: found.name,
        version: found.version,
        license: component.licenseOnArch?.[found.arch] ?? component.license,
        declared: component.license,
        supplier: distro.name,
        maker: component.maker,
        holder: component.holder,
        purl: built
          ? sourcePurl
          : new PackageURL('deb', distro.id, found.name, found.version, {
            arch: found.arch,
            distro: distroName,
            upstream: found.sourceVersion === found.version
              ? found.source
              : `${found.source}@${found.sourceVersion}`
          }, null).toString(),
        source,
        builtUsing,
        built,
        sources: found.sources,
        files: [],
        sums: []
      })
    }
    parts.get(key).files.push(path.basename(file))
    parts.get(key).sums.push(digest('sha256', file))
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

// A licence choice's one licence, with its acknowledgement, or what the
// choice is if it is not one. One SPDX id must be a `license.id`, which
// readers that take no expression read too (cdxgen's cdxi); a compound
// licence, one with an exception or a LicenseRef- an `expression`.
function expressionOf (licenses) {
  if (licenses?.length !== 1) {
    return JSON.stringify(licenses)
  }
  const [choice] = licenses
  const single = text => /^[A-Za-z0-9.+-]+$/.test(text) && !text.startsWith('LicenseRef-')
  if (choice.license?.id !== undefined && single(choice.license.id)) {
    return `${choice.license.id} (${choice.license.acknowledgement})`
  }
  if (choice.expression !== undefined && !single(choice.expression)) {
    return `${choice.expression} (${choice.acknowledgement})`
  }
  return `${JSON.stringify(choice)}, not a license.id for one SPDX id and an expression else`
}

// The values of the properties named `name`.
function propertyValues (part, name) {
  return (part.properties ?? []).filter(p => p.name === name).map(p => p.value)
}

// Each field of `got` that is not `wanted`'s, failing with `what`.
function sameFields (what, got, wanted) {
  for (const field of Object.keys(wanted)) {
    if (got[field] !== wanted[field]) {
      fail(`${what}: its ${field} is '${got[field]}', not '${wanted[field]}'`)
    }
  }
}

// What was linked of a package, as its component and its source package's
// must show it: the SHA-256 of each linked file, and a copyright that names
// the holder the table gives.
function checkLinked (what, part, want) {
  const sums = (part.hashes ?? []).filter(h => h.alg === 'SHA-256').map(h => h.content)
  for (const [at, sum] of want.sums.entries()) {
    if (!sums.includes(sum)) {
      fail(`${what}: no SHA-256 ${sum} of ${want.files[at]}, which the program links; it has ` +
           `[${sums.join(' ')}]`)
    }
  }
  if (typeof part.copyright !== 'string' || !part.copyright.includes(want.holder)) {
    fail(`${what}: its copyright is '${part.copyright}', which does not name ${want.holder}`)
  }
}

function compare (program, ref, expected, held, byRef, edges) {
  for (const [key, want] of expected) {
    if (!held.has(key)) {
      fail(`${program} (${ref}) links ${want.files.join(' ')} of the package ${key}, ` +
           `${want.name} ${want.version}, and the bill has no edge from it to that package; ` +
           `it holds [${[...held.keys()].join(' ')}]`)
    }
    const { part, purl } = held.get(key)
    const what = `${part['bom-ref']}, of ${key} in ${program}`
    if (purl.toString() !== part.purl) {
      fail(`${part['bom-ref']}: its package URL ${part.purl} is not in its canonical form, ` +
           `${purl.toString()}`)
    }
    // The source package, by which scanners look up Debian's advisories.
    const sourceRef = want.built ? part['bom-ref'] : (edges.get(part['bom-ref']) ?? [])[0]
    const source = byRef.get(sourceRef)
    if (!want.built && ((edges.get(part['bom-ref']) ?? []).length !== 1 || source === undefined)) {
      fail(`${what}: no one edge to its source package ${want.source.purl}; it has ` +
           `[${(edges.get(part['bom-ref']) ?? []).join(' ')}]`)
    }
    sameFields(`${sourceRef}, the source package of ${key} in ${program}`, {
      name: source.name,
      version: source.version,
      purl: source.purl,
      'bom-ref': source['bom-ref'],
      cpe: source.cpe,
      supplier: source.supplier?.name,
      manufacturer: source.manufacturer?.name,
      declared: expressionOf(source.licenses)
    }, {
      ...want.source,
      'bom-ref': want.source.purl,
      supplier: want.supplier,
      manufacturer: want.maker,
      declared: `${want.declared} (declared)`
    })
    checkLinked(`${sourceRef}, the source package of ${key} in ${program}`, source, want)
    // What the package was built using: a source package by its own name,
    // version and package URL, with the CPE of the code's upstream
    // version, the distribution as its supplier, and the linked files'
    // hashes and holder, as scanners look gcc-12's advisories up by it.
    for (const using of want.builtUsing) {
      const found = byRef.get(using.purl)
      if (!(edges.get(sourceRef) ?? []).includes(using.purl) || found === undefined) {
        fail(`${sourceRef}, the source package of ${key} in ${program}, has no edge to ` +
             `${using.purl}, which its package was built using; it has ` +
             `[${(edges.get(sourceRef) ?? []).join(' ')}]`)
      }
      const what = `${using.purl}, which ${key} in ${program} was built using`
      sameFields(what, {
        name: found.name,
        version: found.version,
        purl: found.purl,
        cpe: found.cpe,
        supplier: found.supplier?.name,
        manufacturer: found.manufacturer?.name,
        declared: expressionOf(found.licenses)
      }, {
        ...using,
        supplier: want.supplier,
        manufacturer: want.maker,
        declared: `${want.declared} (declared)`
      })
      checkLinked(what, found, want)
    }
    if (want.built) {
      // Built here: the source package is what the program links, under
      // the licence its packages declare.
      if (want.license !== want.declared) {
        fail(`${what}: built here, and the table gives what is linked of it as ${want.license}, ` +
             `which is not what it declares, ${want.declared}: the bill gives it one licence`)
      }
    } else {
      sameFields(what, {
        name: part.name,
        version: part.version,
        license: expressionOf(part.licenses),
        declared: expressionOf(part.evidence?.licenses),
        cpe: part.cpe,
        supplier: part.supplier?.name,
        manufacturer: part.manufacturer?.name,
        purl: part.purl,
        'hello:package': propertyValues(part, 'hello:package').join(' '),
        'hello:source-package': propertyValues(part, 'hello:source-package').join(' ')
      }, {
        name: want.name,
        version: want.version,
        license: `${want.license} (concluded)`,
        declared: `${want.declared} (declared)`,
        cpe: undefined, // the source package's: a scanner matches the CPE once
        supplier: want.supplier,
        manufacturer: want.maker,
        purl: want.purl,
        'hello:package': want.name,
        'hello:source-package': want.source.name
      })
      checkLinked(what, part, want)
    }
    // A source package built here: each of its files by name and SHA-256,
    // its upstream tarball's signature (.asc) a digital signature, and every
    // other file its source distribution.
    const references = source.externalReferences ?? []
    if (want.built && references.length !== want.sources.size) {
      fail(`${sourceRef}: ${references.length} external references, not the ` +
           `${want.sources.size} files of its source package`)
    }
    for (const [name, sum] of want.sources ?? []) {
      const type = name.endsWith('.asc') ? 'digital-signature' : 'source-distribution'
      const found = references.filter(r => r.url === name)
      const sums = found.flatMap(r => (r.hashes ?? []).filter(h => h.alg === 'SHA-256').map(h => h.content))
      if (found.length !== 1 || found[0].type !== type || sums.length !== 1 || sums[0] !== sum) {
        fail(`${sourceRef}, of ${key} in ${program}: no one ${type} reference to its ` +
             `source file ${name} with the SHA-256 ${sum}; it has ` +
             `[${references.map(r => `${r.type} ${r.url}`).join(', ')}]`)
      }
    }
    if (!want.built && (part.externalReferences ?? []).length > 0) {
      fail(`${what}: external references, and it is no source package built here`)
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
  // A package of hello's own: generic, with its file's name, as an archive
  // is, so that no scanner looks it up in a distribution's data, and Trivy,
  // which takes pkg:deb and pkg:rpm for a distribution's packages, finds no
  // two kinds of them.
  const purl = new PackageURL('generic', null, own.name, own.version,
    { arch: own.arch, file_name: path.basename(file) }, null).toString()
  const got = {
    type: component.type,
    name: component.name,
    version: component.version,
    purl: component.purl,
    'bom-ref': ref,
    supplier: component.supplier?.name,
    'bsi:component:filename': propertyValues(component, 'bsi:component:filename').join(' '),
    'bsi:component:archive': propertyValues(component, 'bsi:component:archive').join(' ')
  }
  const wanted = {
    type: 'file',
    name: path.basename(file),
    version: own.version,
    purl,
    'bom-ref': purl,
    supplier: bom.metadata.component.supplier?.name,
    'bsi:component:filename': path.basename(file),
    'bsi:component:archive': 'archive'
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

// The members of the tar `data` (ustar), by name.
function tarMembers (data) {
  const members = new Map()
  for (let at = 0; at + 512 <= data.length;) {
    const header = data.subarray(at, at + 512)
    if (header.every(byte => byte === 0)) {
      break
    }
    const text = (start, length) => header.subarray(start, start + length).toString('latin1').replace(/\0.*$/s, '')
    const name = [text(345, 155), text(0, 100)].filter(part => part !== '').join('/')
    const size = parseInt(text(124, 12).trim() || '0', 8)
    members.set(name, data.subarray(at + 512, at + 512 + size))
    at += 512 + Math.ceil(size / 512) * 512
  }
  return members
}

// The container image `file`: the SHA-256 of each layer's /hello, and its
// index's digest, read from the layout itself.
function imageContents (file) {
  const layout = tarMembers(fs.readFileSync(file))
  const blob = digest => {
    const data = layout.get(`blobs/sha256/${digest.replace(/^sha256:/, '')}`)
    if (data === undefined) {
      fail(`the image ${file} lacks the blob ${digest}`)
    }
    return data
  }
  const top = JSON.parse(layout.get('index.json') ?? '{}')
  const indexDigest = top.manifests?.[0]?.digest
  if (top.manifests?.length !== 1 || indexDigest === undefined) {
    fail(`the image ${file}'s index.json names ${top.manifests?.length} images, not one`)
  }
  const programs = new Set()
  for (const entry of JSON.parse(blob(indexDigest)).manifests ?? []) {
    for (const layer of JSON.parse(blob(entry.digest)).layers ?? []) {
      const program = tarMembers(zlib.gunzipSync(blob(layer.digest))).get('hello')
      if (program !== undefined) {
        programs.add(crypto.createHash('sha256').update(program).digest('hex'))
      }
    }
  }
  return { indexDigest, programs }
}

// The container image `file`, holding some of `programs`.
function checkImage (bom, edges, programs, file) {
  const { component } = componentOf(bom, file, 'the container image')
  const ref = component['bom-ref']
  const { indexDigest, programs: sums } = imageContents(file)
  const version = bom.metadata.component.version
  const purl = new PackageURL('oci', null, 'hello', indexDigest, { tag: version }, null).toString()
  if (component.type !== 'file' || component.name !== path.basename(file) || component.purl !== purl ||
      ref !== purl) {
    fail(`${ref}, the image ${file}: not a file named so whose package URL and bom-ref are ${purl}`)
  }
  const release = bom.metadata.component['bom-ref']
  if (!(edges.get(release) ?? []).includes(ref)) {
    fail(`the release ${release} does not hold ${ref}, the image ${file}`)
  }
  const held = (edges.get(ref) ?? []).map(r => allComponents(bom).find(c => c['bom-ref'] === r))
  const heldSums = held.map(c => (c?.hashes ?? []).find(h => h.alg === 'SHA-256')?.content)
  const wanted = [...programs].filter(r => {
    const c = allComponents(bom).find(c => c['bom-ref'] === r)
    return (c?.hashes ?? []).some(h => h.alg === 'SHA-256' && sums.has(h.content))
  })
  if (sums.size === 0 || wanted.length !== sums.size || held.length !== wanted.length ||
      !held.every(c => c !== undefined && programs.has(c['bom-ref'])) ||
      !heldSums.every(sum => sums.has(sum))) {
    fail(`${ref} holds [${(edges.get(ref) ?? []).join(' ')}], not the ${sums.size} programs given ` +
         `that its layers hold as /hello: [${wanted.join(' ')}]`)
  }
  console.log(`${file}: ${ref}, holds ${wanted.join(', ')}, as its layers do`)
  return ref
}

async function main () {
  const args = process.argv.slice(2)
  let epoch
  let sameAs
  const archives = []
  const installers = []
  const packages = []
  let image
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
    } else if (option.startsWith('--image=')) {
      image = option.slice('--image='.length)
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
         '[--image=file] [--same-as=bill] ' +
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
  const licence = ownLicence()
  const copyrightLine = fs.readFileSync(path.join(__dirname, '..', '..', 'LICENSE'), 'utf8')
    .split('\n').find(line => line.startsWith('Copyright '))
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
    // hello's own licence and copyright, and the properties the guide
    // promises: BSI's of a file, and the program's target and path.
    sameFields(ref, {
      license: expressionOf(component.licenses),
      copyright: component.copyright,
      'bsi:component:filename': propertyValues(component, 'bsi:component:filename').join(' '),
      'bsi:component:executable': propertyValues(component, 'bsi:component:executable').join(' '),
      'hello:target': propertyValues(component, 'hello:target').join(' ')
    }, {
      license: `${licence} (declared)`,
      copyright: copyrightLine,
      'bsi:component:filename': path.basename(program),
      'bsi:component:executable': 'executable',
      'hello:target': purl.qualifiers.target
    })
    // Its path in its download: relative, inside it, and of the program's
    // name (outside a release, the program given is the build tree's).
    const paths = propertyValues(component, 'hello:path')
    if (paths.length !== 1 || path.posix.isAbsolute(paths[0]) ||
        path.posix.normalize(paths[0]).split('/').includes('..') ||
        path.posix.basename(paths[0]) !== path.basename(program)) {
      fail(`${ref}: its hello:path is [${paths.join(' ')}], not one path inside its download ` +
           `to a file named as ${program} is`)
    }
    if (!complete.has(ref)) {
      fail(`no composition says that ${ref}'s edges are complete, as its link gives them`)
    }
    const holds = edges.get(ref) ?? []
    const expected = expectedParts(map, distro)
    compare(program, ref, expected, heldParts(ref, holds, byRef), byRef, edges)
    described.add(ref)
    programs.add(ref)
    holds.forEach(held => described.add(held))
    // And each package's source package, and what that was built using.
    holds.forEach(held => (edges.get(held) ?? []).forEach(source => {
      described.add(source)
      ;(edges.get(source) ?? []).forEach(using => described.add(using))
    }))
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
  if (image !== undefined) {
    described.add(checkImage(bom, edges, programs, image))
  }
  // The system whose packages the programs link, as Trivy needs it to look
  // them up in its data, and Grype to know their distribution: named and
  // versioned as its os-release, held by the release, and holding every
  // source package, with their hashes. With no CPE: NVD's for Debian 12
  // would match every advisory that lists it, of any package.
  const sources = components.filter(c => c.purl?.startsWith('pkg:deb/') &&
                                         PackageURL.fromString(c.purl).qualifiers?.arch === 'source')
  const systems = components.filter(c => c.type === 'operating-system')
  if (sources.length > 0) {
    const purl = new PackageURL('generic', null, distro.id, distro.versionId, null, null).toString()
    const [system] = systems
    if (systems.length !== 1 || system['bom-ref'] !== purl || system.purl !== purl ||
        system.name !== distro.id || (system.version ?? '') !== distro.versionId) {
      fail(`it has ${systems.length} operating-system components, not one named ${distro.id} ` +
           `${distro.versionId}, ${purl}: [${systems.map(c => c['bom-ref']).join(' ')}]`)
    }
    if (system.cpe !== undefined) {
      fail(`${purl}: it has a CPE, ${system.cpe}, by which NVD's data would give it the ` +
           'advisories of every package of the system')
    }
    const holds = edges.get(purl) ?? []
    const wanted = sources.map(c => c['bom-ref'])
    if (!release.includes(purl) || holds.length !== wanted.length ||
        !wanted.every(ref => holds.includes(ref))) {
      fail(`${purl}: not held by the release, or it does not hold every source package, and ` +
           `them alone: it holds [${holds.join(' ')}], not [${wanted.join(' ')}]`)
    }
    const sums = new Set((system.hashes ?? []).map(h => h.content))
    const missing = sources.flatMap(c => c.hashes ?? []).filter(h => !sums.has(h.content))
    if (missing.length > 0) {
      fail(`${purl}: it lacks ${missing.length} hashes of its source packages, such as ` +
           `${missing[0].content}`)
    }
    described.add(purl)
    console.log(`${file}: ${purl}, the system, holds its ${wanted.length} source packages`)
  } else if (systems.length > 0) {
    fail(`it names a system, ${systems[0]['bom-ref']}, and no source package of one`)
  }
  for (const component of components) {
    if (!described.has(component['bom-ref'])) {
      fail(`it lists ${component['bom-ref']}, which is none of the programs, archives, ` +
           'packages or image given, nor held by one')
    }
  }
  console.log(`${file}: valid CycloneDX ${version}, with the NTIA's minimum elements`)
}

main().catch(error => fail(error.stack ?? String(error)))
