// Checks a bill of materials of hello: CycloneDX's own library validates it
// against the schema of the format version it names, strictly; every program given is
// in it by its SHA-256, with an edge to each third-party component it
// holds, and each of those has a version, an SPDX licence expression that
// parses, and a package URL that parses, of a Debian package with its
// version and architecture.
//   node check.js hello-<version>.cdx.json program...
'use strict'
const fs = require('node:fs')
const crypto = require('node:crypto')
const { Validation } = require('@cyclonedx/cyclonedx-library')
const { PackageURL } = require('packageurl-js')
const parseSpdx = require('spdx-expression-parse')

function fail (message) {
  console.error(`${process.argv[2]}: ${message}`)
  process.exit(1)
}

async function main () {
  const [file, ...programs] = process.argv.slice(2)
  if (file === undefined || programs.length === 0) {
    fail('usage: node check.js bom.cdx.json program...')
  }
  const text = fs.readFileSync(file, 'utf8')
  const bom = JSON.parse(text)
  const version = bom.specVersion
  if (bom.bomFormat !== 'CycloneDX' || !['1.5', '1.6'].includes(version)) {
    fail(`not CycloneDX 1.5 or 1.6 (bomFormat ${bom.bomFormat}, specVersion ${bom.specVersion})`)
  }
  const errors = await new Validation.JsonStrictValidator(version).validate(text)
  if (errors !== null) {
    fail(`invalid CycloneDX ${version}:\n${JSON.stringify(errors, null, 2)}`)
  }

  const byRef = new Map(bom.components.map(c => [c['bom-ref'], c]))
  const edges = new Map(bom.dependencies.map(d => [d.ref, d.dependsOn ?? []]))
  for (const program of programs) {
    const sum = crypto.createHash('sha256').update(fs.readFileSync(program)).digest('hex')
    const component = bom.components.find(c =>
      (c.hashes ?? []).some(h => h.alg === 'SHA-256' && h.content === sum))
    if (component === undefined) {
      fail(`no component has the SHA-256 of ${program}, ${sum}`)
    }
    const holds = edges.get(component['bom-ref']) ?? []
    if (holds.length === 0) {
      fail(`${component['bom-ref']} (${program}) has no edge to what it holds`)
    }
    for (const ref of holds) {
      const part = byRef.get(ref)
      if (part === undefined) {
        fail(`${component['bom-ref']} depends on ${ref}, which is no component`)
      }
      const expressions = (part.licenses ?? []).map(l => l.expression).filter(e => e)
      if (!part.version || expressions.length !== 1 || !part.purl) {
        fail(`${ref} lacks a version, a licence expression or a package URL`)
      }
      try {
        parseSpdx(expressions[0])
      } catch (error) {
        fail(`${ref}: '${expressions[0]}' is no SPDX expression: ${error.message}`)
      }
      const purl = PackageURL.fromString(part.purl)
      if (purl.type !== 'deb' || !purl.namespace || !purl.version || !purl.qualifiers?.arch) {
        fail(`${ref}: ${part.purl} is not the URL of a Debian package with its version and arch`)
      }
    }
    console.log(`${program}: ${sum}, ${component['bom-ref']}, holds ${holds.join(' ')}`)
  }
  console.log(`${file}: valid CycloneDX ${version}`)
}

main().catch(error => fail(error.stack ?? String(error)))
