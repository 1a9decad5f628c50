// Times DuckDB writing a view of a CSV file to a new CSV file, as the peer figure for
// export_bench: the whole table sorted by a text column, and the rows whose city contains a word
// (case ignored). DuckDB is installed in a scratch directory, never into the repository:
//
//   mkdir -p /tmp/duckdb-bench && (cd /tmp/duckdb-bench && npm install @duckdb/node-api)
//   node bench/export_duckdb.mjs [FILE] [--runs N] [--threads N] [--only sorted|filtered]
//                                [--sort COLUMN] [--filter COLUMN WORD] [--out DIR]
//                                [--module-dir DIR]
//
// FILE defaults to /tmp/tarnix-data/large.csv, runs to 5, the output directory to the file's
// own (the same file system export_bench writes to), DIR to $DUCKDB_DIR or /tmp/duckdb-bench,
// threads to DuckDB's own default, the columns to name and city and the word to lyon; both
// statements run unless --only picks one. The output file is removed after each run; every
// figure is the median of the runs. The file is read once beforehand so that every run finds it
// in the page cache.

import { rmSync } from 'node:fs';
import path from 'node:path';
import { loadDuckDB, warmPageCache, median, sqlString, ident } from './duckdb_support.mjs';

function parseArgs(argv) {
    const args = {
        file: '/tmp/tarnix-data/large.csv',
        runs: 5,
        threads: null,
        only: null,
        sort: 'name',
        filterColumn: 'city',
        word: 'lyon',
        out: null,
        moduleDir: process.env.DUCKDB_DIR || '/tmp/duckdb-bench',
    };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        if (a === '--runs') args.runs = Math.max(1, parseInt(argv[++i], 10));
        else if (a === '--threads') args.threads = parseInt(argv[++i], 10);
        else if (a === '--module-dir') args.moduleDir = argv[++i];
        else if (a === '--only') args.only = argv[++i];
        else if (a === '--sort') args.sort = argv[++i];
        else if (a === '--filter') {
            args.filterColumn = argv[++i];
            args.word = argv[++i];
        } else if (a === '--out') args.out = argv[++i];
        else args.file = a;
    }
    if (!args.out) args.out = path.dirname(path.resolve(args.file));
    return args;
}

async function main() {
    const args = parseArgs(process.argv.slice(2));
    const { DuckDBInstance } = await loadDuckDB(args.moduleDir);
    warmPageCache(args.file);

    const options = args.threads ? { threads: String(args.threads) } : {};
    const instance = await DuckDBInstance.create(':memory:', options);
    const connection = await instance.connect();
    const threads = await connection.run("SELECT current_setting('threads') AS t");
    const threadCount = (await threads.getRows())[0][0];

    const source = `read_csv(${sqlString(args.file)})`;
    const target = path.join(args.out, 'export-duckdb.csv');
    const to = sqlString(target);
    const pattern = sqlString(`%${args.word}%`);
    const statements = [
        [
            'sorted',
            `sorted by ${args.sort}`,
            `COPY (SELECT * FROM ${source} ORDER BY ${ident(args.sort)}) TO ${to}`,
        ],
        [
            'filtered',
            `${args.filterColumn} ILIKE ${args.word}`,
            `COPY (SELECT * FROM ${source} WHERE ${ident(args.filterColumn)} ILIKE ${pattern}) TO ${to}`,
        ],
    ];

    console.log(`file ${args.file}, DuckDB threads ${threadCount}, ${args.runs} runs, output in ${args.out}`);
    for (const [kind, label, sql] of statements) {
        if (args.only && args.only !== kind) continue;
        const times = [];
        const cpus = [];
        let rows = 0;
        for (let run = 0; run < args.runs; ++run) {
            rmSync(target, { force: true });
            const cpuStart = process.cpuUsage();
            const start = process.hrtime.bigint();
            const result = await connection.run(sql);
            times.push(Number(process.hrtime.bigint() - start) / 1e9);
            const cpu = process.cpuUsage(cpuStart);  // every thread of the process
            cpus.push((cpu.user + cpu.system) / 1e6);
            rows = (await result.getRows())[0]?.[0] ?? rows;
            rmSync(target, { force: true });
        }
        const shown = times.map((t) => t.toFixed(3)).join(' ');
        console.log(
            `${label}: median ${median(times).toFixed(3)} s (cpu ${median(cpus).toFixed(3)} s)` +
                `  (runs ${shown}; ${rows} rows)`,
        );
    }
    connection.closeSync();
    instance.closeSync();
}

await main();
