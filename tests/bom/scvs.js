// Scores each bill given with cdxgen's cdx-validate, against OWASP's SCVS
// and the CRA's minimum elements, as a reader who runs it would, and reads
// its whole verdict: the bill must be valid by its schema and by its deep
// checks of package URLs and refs (schemaValid, deepValid); every component
// must have its hashes (SCVS-2.18, 3.18) and its copyright (SCVS-2.16); and
// no other rule that it can check may fail, but SCVS-2.4 (UNSIGNED).
//   node scvs.js path/to/cdxgen/bin/validate.js bill.cdx.json...
'use strict'
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const childProcess = require('node:child_process')

const REQUIRED = ['SCVS-2.16', 'SCVS-2.18', 'SCVS-3.18']
// The one rule of cdx-validate's that may fail, as it refuses what
// CycloneDX 1.6 allows: SCVS-2.4 asks for a signature inside the bill, and
// in CycloneDX 1.6 a bill's `signature` is optional (the schema's root
// requires bomFormat and specVersion alone). The release signs its sums
// file, which lists the bill, instead.
const UNSIGNED = 'SCVS-2.4'
// What the report says of the bill as a whole; false where cdx-validate's
// schema or its deep checks refuse it.
const VALID = ['schemaValid', 'deepValid']

function fail (message) {
  console.error(`scvs.js: ${message}`)
  process.exit(1)
}

const [validate, ...bills] = process.argv.slice(2)
if (validate === undefined || bills.length === 0) {
  fail('usage: node scvs.js path/to/cdxgen/bin/validate.js bill.cdx.json...')
}
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'scvs-'))
for (const bill of bills) {
  const report = path.join(folder, 'report.json')
  fs.rmSync(report, { force: true })
  // Its exit status says whether a rule of high severity failed (SCVS-2.4
  // does); what failed is read from its report instead.
  const args = [validate, '--input', bill, '--report', 'json', '--report-file', report,
    '--no-include-manual', '--include-pass']
  const result = childProcess.spawnSync(process.execPath, args, {
    encoding: 'utf8', timeout: 120000, killSignal: 'SIGKILL'
  })
  if (result.error !== undefined || !fs.existsSync(report)) {
    fail(`node ${args.join(' ')} wrote no report: ` +
         `${result.error?.message ?? `exit status ${result.status}`}\n${result.stderr}${result.stdout}`)
  }
  const verdict = JSON.parse(fs.readFileSync(report, 'utf8'))
  for (const name of VALID) {
    if (typeof verdict[name] !== 'boolean') {
      fail(`${bill}: cdx-validate's report has no ${name}, but ${JSON.stringify(verdict[name])}: ` +
           'has its report changed?')
    }
  }
  const invalid = VALID.filter(name => !verdict[name])
  if (invalid.length > 0) {
    // What it refused, it wrote to its standard output.
    fail(`${bill}: cdx-validate says ${invalid.map(name => `${name}=false`).join(' ')}; ` +
         `it said:\n${result.stdout}${result.stderr}`)
  }
  console.log(`${bill}: ${VALID.map(name => `${name}=true`).join(' ')}`)
  const findings = verdict.findings ?? []
  const byRule = new Map(findings.map(finding => [finding.ruleId, finding]))
  for (const rule of REQUIRED) {
    const finding = byRule.get(rule)
    if (finding === undefined) {
      fail(`${bill}: cdx-validate reports no ${rule}: has its rule been renamed?`)
    }
    if (finding.status !== 'pass') {
      const where = (finding.locations ?? []).map(location => location.bomRef).join('\n  ')
      fail(`${bill}: ${rule} (${finding.name}) is ${finding.status}: ${finding.message}\n  ${where}`)
    }
    console.log(`${bill}: ${rule} ${finding.name}: ${finding.message}`)
  }
  const failed = findings.filter(finding => finding.status === 'fail' && finding.ruleId !== UNSIGNED)
  if (failed.length > 0) {
    fail(`${bill}: cdx-validate fails ${failed.map(f => `${f.ruleId} (${f.message})`).join(', ')}`)
  }
  console.log(`${bill}: every rule that cdx-validate checks passes, but ${UNSIGNED}, a signature`)
}
fs.rmSync(folder, { recursive: true, force: true })
