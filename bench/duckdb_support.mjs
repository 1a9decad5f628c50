// Helpers shared by the DuckDB peer scripts of the benchmarks: loading DuckDB from the scratch
// directory it was installed in, a warm page cache, medians and SQL quoting.

import { createRequire } from 'node:module';
import { openSync, readSync, closeSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export async function loadDuckDB(dir) {
    // Resolve from the scratch directory: an ES module import would look next to this script.
    const require = createRequire(path.join(path.resolve(dir), 'package.json'));
    const resolved = require.resolve('@duckdb/node-api');
    return import(pathToFileURL(resolved).href);
}

export function warmPageCache(file) {
    const fd = openSync(file, 'r');
    const buffer = Buffer.alloc(8 << 20);
    while (readSync(fd, buffer, 0, buffer.length, null) > 0) {
        // reading is the point
    }
    closeSync(fd);
}

export function median(values) {
    const s = [...values].sort((a, b) => a - b);
    const n = s.length;
    return n % 2 === 1 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

export function sqlString(text) {
    return `'${text.replaceAll("'", "''")}'`;
}

export function ident(name) {
    return `"${name.replaceAll('"', '""')}"`;
}
