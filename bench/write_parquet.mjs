// Writes the Parquet benchmark file: a CSV file (the benchmark table written by tarnix-demo-data)
// read and written again by DuckDB as Zstd Parquet. DuckDB is installed in a scratch directory,
// never into the repository:
//
//   mkdir -p /tmp/duckdb-bench && (cd /tmp/duckdb-bench && npm install @duckdb/node-api)
//   node bench/write_parquet.mjs CSV PARQUET [--module-dir DIR] [--row-group-size N]
//
// DIR defaults to $DUCKDB_DIR or /tmp/duckdb-bench. The statement is the one parquet_bench.cpp
// names: COPY (SELECT * FROM read_csv(CSV)) TO PARQUET (FORMAT parquet, COMPRESSION zstd), with
// ROW_GROUP_SIZE N added when given (DuckDB's own default is 122,880 rows per group; many other
// writers put about a million rows in a group).

import { loadDuckDB, sqlString } from './duckdb_support.mjs';

function parseArgs(argv) {
    const args = { files: [], moduleDir: process.env.DUCKDB_DIR || '/tmp/duckdb-bench' };
    for (let i = 0; i < argv.length; ++i) {
        if (argv[i] === '--module-dir') args.moduleDir = argv[++i];
        else if (argv[i] === '--row-group-size') args.rowGroupSize = Number(argv[++i]);
        else args.files.push(argv[i]);
    }
    return args;
}

async function main() {
    const args = parseArgs(process.argv.slice(2));
    if (args.files.length !== 2) {
        console.error('usage: write_parquet.mjs CSV PARQUET [--module-dir DIR] [--row-group-size N]');
        process.exit(2);
    }
    const [csv, parquet] = args.files;
    const { DuckDBInstance } = await loadDuckDB(args.moduleDir);
    const instance = await DuckDBInstance.create(':memory:');
    const connection = await instance.connect();
    if (args.rowGroupSize !== undefined && !(Number.isInteger(args.rowGroupSize) && args.rowGroupSize > 0)) {
        console.error('--row-group-size wants a positive whole number');
        process.exit(2);
    }
    const groups = args.rowGroupSize ? `, ROW_GROUP_SIZE ${args.rowGroupSize}` : '';
    const start = process.hrtime.bigint();
    await connection.run(
        `COPY (SELECT * FROM read_csv(${sqlString(csv)})) TO ${sqlString(parquet)} ` +
            `(FORMAT parquet, COMPRESSION zstd${groups})`,
    );
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    console.log(`wrote ${parquet} in ${seconds.toFixed(1)} s`);
    connection.closeSync();
    instance.closeSync();
}

await main();
