'use strict';
// Runs s3rver's command line (arguments after the install folder are passed on) with one fix:
// for a signature of version 2 in the Authorization header, s3rver 3.7.1 leaves the request's
// Date out of the string it signs, so it refuses every correctly signed request and accepts
// ones signed without a date. The fix puts the Date in, as the S3 REST authentication does.
//   node start.js <folder holding node_modules/s3rver> [s3rver arguments]
const fs = require('fs');
const Module = require('module');
const path = require('path');

const root = process.argv[2];
const auth = require.resolve('s3rver/lib/middleware/authentication.js', { paths: [root] });
const broken = '({ signature, signatureProvided } = result);\n    } else if (mechanisms.queryV2) {';
const fixed =
  '({ signature, signatureProvided } = result);\n' +
  '      canonicalRequest.timestamp = result.timestamp;\n' +
  '    } else if (mechanisms.queryV2) {';
const source = fs.readFileSync(auth, 'utf8');
if (!source.includes(broken)) {
  console.error('start.js: s3rver changed; the signature fix no longer applies to ' + auth);
  process.exit(3);
}
const patched = new Module(auth, module);
patched.filename = auth;
patched.paths = Module._nodeModulePaths(path.dirname(auth));
patched._compile(source.replace(broken, fixed), auth);
patched.loaded = true;
require.cache[auth] = patched;

const bin = require.resolve('s3rver/bin/s3rver.js', { paths: [root] });
process.argv = [process.argv[0], bin, ...process.argv.slice(3)];
require(bin);
