// Writes the paged fixtures of this directory with a second real writer, the Rust Parquet
// implementation (the npm package parquet-wasm, fed Arrow tables built with apache-arrow): it
// writes page indexes (column and offset indexes), small pages and the encodings DuckDB does not
// produce (DELTA_BYTE_ARRAY, RLE booleans).
//
// Run (needs Node.js 18+; the packages stay out of the repository):
//   mkdir -p /tmp/pq-gen-rs && (cd /tmp/pq-gen-rs && npm install parquet-wasm@0.8.0 apache-arrow@21)
//   NODE_MODULES_DIR=/tmp/pq-gen-rs/node_modules node testdata/parquet/generate_paged.mjs
//
// Every value is a function of the row number i (0 to 4999), so the tests recompute them:
//   id    int64               i
//   flag  boolean, nullable   null when i % 7 == 3, else i % 3 == 0
//   word  string              "mot-" + the 5-digit, zero-padded (i * 7919) % 100000
//   n     int32, nullable     null when i % 11 == 5, else (i * i) % 100003 - 50000
// Row groups of 1,200 rows; data pages of about 512 bytes, cut every 64 rows at the latest check
// (many per column chunk).

import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = process.env.NODE_MODULES_DIR ?? '/tmp/pq-gen-rs/node_modules';
const require = createRequire(path.join(modules, '..', 'package.json'));
const arrow = require('apache-arrow');
const pq = require('parquet-wasm');

const kRows = 5000;
const ids = [];
const flags = [];
const words = [];
const ns = [];
for (let i = 0; i < kRows; ++i) {
    ids.push(BigInt(i));
    flags.push(i % 7 === 3 ? null : i % 3 === 0);
    words.push('mot-' + String((i * 7919) % 100000).padStart(5, '0'));
    ns.push(i % 11 === 5 ? null : ((i * i) % 100003) - 50000);
}
const table = new arrow.Table({
    id: arrow.vectorFromArray(ids, new arrow.Int64()),
    flag: arrow.vectorFromArray(flags, new arrow.Bool()),
    word: arrow.vectorFromArray(words, new arrow.Utf8()),
    n: arrow.vectorFromArray(ns, new arrow.Int32()),
});
function write(name, version, compression) {
    const properties = new pq.WriterPropertiesBuilder()
        .setWriterVersion(version)
        .setCompression(compression)
        .setMaxRowGroupSize(1200)
        .setDataPageSizeLimit(512)
        .setWriteBatchSize(64)
        .setStatisticsEnabled(pq.EnabledStatistics.Page)
        .setDictionaryEnabled(false)
        .setColumnEncoding('word', pq.Encoding.DELTA_BYTE_ARRAY)
        .setColumnEncoding('n', pq.Encoding.DELTA_BINARY_PACKED)
        .build();
    // The writer takes the table over: one Arrow-to-wasm copy per file.
    const wasmTable = pq.Table.fromIPCStream(arrow.tableToIPC(table, 'stream'));
    const bytes = pq.writeParquet(wasmTable, properties);
    writeFileSync(path.join(here, name + '.parquet'), bytes);
}

write('paged_v2_zstd', pq.WriterVersion.V2, pq.Compression.ZSTD);
write('paged_v1_gzip', pq.WriterVersion.V1, pq.Compression.GZIP);
console.log('paged fixtures written to', here);
