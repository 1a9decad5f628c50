// The DuckDB peer figure of a find over every column of a Parquet file: on two threads,
//   SELECT count(*) FROM read_parquet(FILE)
//   WHERE CAST(c1 AS VARCHAR) ILIKE '%WORD%' OR CAST(c2 AS VARCHAR) ILIKE '%WORD%' OR ...
// Prints each run's wall and CPU seconds (of the process), the count of the last run, and the
// medians. One warm-up run comes first; the file is read once beforehand so every run finds it
// in the page cache. DuckDB is installed in a scratch directory, never into the repository:
//
//   mkdir -p /tmp/duckdb-bench && (cd /tmp/duckdb-bench && npm install @duckdb/node-api)
//   node bench/find_duckdb.mjs FILE [WORD] [--runs N] [--threads N] [--module-dir DIR]
//
// WORD defaults to "dupont", runs to 5, threads to 2, DIR to $DUCKDB_DIR or /tmp/duckdb-bench.

import { loadDuckDB, warmPageCache, median, sqlString, ident } from './duckdb_support.mjs';

function parseArgs(argv) {
    const args = {
        files: [],
        runs: 5,
        threads: 2,
        moduleDir: process.env.DUCKDB_DIR || '/tmp/duckdb-bench',
    };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        if (a === '--runs') args.runs = Math.max(1, parseInt(argv[++i], 10));
        else if (a === '--threads') args.threads = parseInt(argv[++i], 10);
        else if (a === '--module-dir') args.moduleDir = argv[++i];
        else args.files.push(a);
    }
    return args;
}

async function main() {
    const args = parseArgs(process.argv.slice(2));
    if (args.files.length < 1 || args.files.length > 2) {
        console.error('usage: find_duckdb.mjs FILE [WORD] [--runs N] [--threads N] [--module-dir DIR]');
        process.exit(2);
    }
    const [file, word = 'dupont'] = args.files;
    const { DuckDBInstance } = await loadDuckDB(args.moduleDir);
    const instance = await DuckDBInstance.create(':memory:', { threads: String(args.threads) });
    const connection = await instance.connect();
    const source = `read_parquet(${sqlString(file)})`;
    const columns = (await connection.runAndReadAll(`DESCRIBE SELECT * FROM ${source}`))
        .getRows()
        .map((row) => row[0]);
    const pattern = sqlString(`%${word}%`);
    const where = columns.map((c) => `CAST(${ident(c)} AS VARCHAR) ILIKE ${pattern}`).join(' OR ');
    const sql = `SELECT count(*) FROM ${source} WHERE ${where}`;
    warmPageCache(file);
    const wall = [];
    const cpu = [];
    let count;
    for (let i = 0; i <= args.runs; ++i) {
        const start = process.hrtime.bigint();
        const cpuStart = process.cpuUsage();
        count = (await connection.runAndReadAll(sql)).getRows()[0][0];
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        const used = process.cpuUsage(cpuStart);
        const cpuSeconds = (used.user + used.system) / 1e6;
        if (i > 0) {
            wall.push(seconds);
            cpu.push(cpuSeconds);
        }
        const label = i === 0 ? ' (warm-up)' : '';
        console.log(`run ${i}${label}: ${seconds.toFixed(3)} s (${cpuSeconds.toFixed(3)} s of CPU)`);
    }
    console.log(`rows=${count}`);
    console.log(`median_seconds=${median(wall)}`);
    console.log(`median_cpu_seconds=${median(cpu)}`);
    connection.closeSync();
    instance.closeSync();
}

await main();
