// parquet_duckdb.mjs FILE [RUNS]: the baseline of parquet_bench. DuckDB, on two threads, reads
// every column of a Parquet file: SELECT count(*) and, for each column c,
// sum(length(CAST(c AS VARCHAR))). Prints each run's seconds (wall, and CPU of the process), the
// result of the last run, and `median_seconds=S` and `median_cpu_seconds=S` for parquet_bench to
// pick up. One warm-up run comes first.
//
// Needs @duckdb/node-api outside the repository, in $DUCKDB_DIR or /tmp/duckdb-bench like the other
// peer scripts (NODE_MODULES_DIR names a node_modules directory directly):
//   mkdir -p /tmp/duckdb-bench && (cd /tmp/duckdb-bench && npm install @duckdb/node-api)
//   node bench/parquet_duckdb.mjs FILE 5

import { createRequire } from 'node:module';
import path from 'node:path';

const [file, runsArg] = process.argv.slice(2);
if (!file) {
  console.error('usage: parquet_duckdb.mjs FILE [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg ?? 5);
const modules =
  process.env.NODE_MODULES_DIR ??
  path.join(process.env.DUCKDB_DIR || '/tmp/duckdb-bench', 'node_modules');
const require = createRequire(path.join(modules, '..', 'package.json'));
const { DuckDBInstance } = require('@duckdb/node-api');

const db = await DuckDBInstance.create(':memory:', { threads: '2' });
const con = await db.connect();
const quoted = file.replaceAll("'", "''");
const columns = (await con.runAndReadAll(`DESCRIBE SELECT * FROM read_parquet('${quoted}')`))
  .getRows()
  .map((r) => r[0]);
const sums = columns.map((c) => `sum(length(CAST("${c.replaceAll('"', '""')}" AS VARCHAR)))`);
const sql = `SELECT count(*), ${sums.join(', ')} FROM read_parquet('${quoted}')`;

let result;
const seconds = [];
const cpus = [];
for (let i = 0; i <= runs; ++i) {
  const start = process.hrtime.bigint();
  const cpuStart = process.cpuUsage();
  result = (await con.runAndReadAll(sql)).getRows()[0];
  const s = Number(process.hrtime.bigint() - start) / 1e9;
  const used = process.cpuUsage(cpuStart);
  const cpu = (used.user + used.system) / 1e6;
  if (i > 0) {  // run 0 warms up
    seconds.push(s);
    cpus.push(cpu);
  }
  console.log(`run ${i}${i === 0 ? ' (warm-up)' : ''}: ${s.toFixed(3)} s (${cpu.toFixed(3)} s of CPU)`);
}
console.log(`rows=${result[0]} text_bytes=${result.slice(1).reduce((a, v) => a + BigInt(v ?? 0), 0n)}`);
const median = (v) => {
  v.sort((a, b) => a - b);
  const mid = v.length >> 1;
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
};
console.log(`median_cpu_seconds=${median(cpus)}`);
console.log(`median_seconds=${median(seconds)}`);
