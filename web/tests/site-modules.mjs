// The site's scripts are ES modules with a .js name, and the site carries no package.json.
// Node 18 (Debian 12's) reads such a file as CommonJS, so the tests import copies of them
// from a folder whose package.json says they are modules.
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

export function siteModuleLoader(siteDir, workDir) {
    const folder = path.join(workDir, "site-modules");
    fs.rmSync(folder, { recursive: true, force: true });
    fs.mkdirSync(folder, { recursive: true });
    for (const name of fs.readdirSync(siteDir).filter((name) => name.endsWith(".js")))
        fs.copyFileSync(path.join(siteDir, name), path.join(folder, name));
    fs.writeFileSync(path.join(folder, "package.json"), '{ "type": "module" }\n');
    return (name) => import(pathToFileURL(path.join(folder, name)));
}
