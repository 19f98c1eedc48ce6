// The lint rules of the pages' scripts: ES modules run by a browser, the
// recommended rules and a few that keep them plain.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: globals.browser },
    rules: {
      eqeqeq: "error",
      "no-var": "error",
      "prefer-const": "error",
      "no-implicit-globals": "error",
      "no-shadow": "error",
      "no-unused-vars": ["error", { args: "after-used" }],
      "no-use-before-define": ["error", { functions: false }],
    },
  },
  // The theme switch runs before the page is drawn, as a plain script.
  { files: ["theme.js"], languageOptions: { sourceType: "script" } },
  { files: ["eslint.config.mjs"], languageOptions: { globals: globals.node } },
];
