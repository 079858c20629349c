#!/usr/bin/env python3
"""The layer check on small fixture trees: a tree that keeps to its table passes, and each
kind of wrong include, unlisted folder and stale allowance fails with a line naming it."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layers')

TABLE = """\
engine/core    base
engine/reflect base
engine/scene   scene
engine/loop    loop
src/common
src/net
"""

# A tree that keeps to TABLE: same-layer, downward and library includes only.
CLEAN = {
    'engine/core/Object.h': '#pragma once\n#include <string>\n#include "engine/reflect/Value.h"\n',
    'engine/reflect/Value.h': '#pragma once\n#include "engine/core/Math.h"\n',
    'engine/core/Math.h': '#pragma once\n',
    'engine/scene/Scene.h': '#pragma once\n#include "engine/core/Object.h"\n#include "Local.h"\n',
    'engine/loop/Engine.cpp': '#include "engine/scene/Scene.h"\n#include <lua.h>\n#include "lua.h"\n',
    'src/common/Manager.h': '#pragma once\n#include "engine/scene/Scene.h"\n',
    'src/net/Client.cpp': '#include "src/common/Manager.h"\n#include "engine/loop/Engine.h"\n',
}


def run(files, table=TABLE):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        with open(os.path.join(root, 'layers.txt'), 'w') as f:
            f.write(table)
        done = subprocess.run([sys.executable, CHECK, '--root', root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_its_table_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_wrong_include_fails_and_names_the_file_and_line(self):
        cases = [
            # (file, its text, what the report must say)
            ('engine/core/Debug.cpp', '#include <vector>\n#include "engine/scene/Scene.h"\n',
             'engine/core/Debug.cpp:2: includes "engine/scene/Scene.h"'),
            ('engine/scene/Component.cpp', '#include "engine/loop/Engine.h"\n',
             'engine/scene/Component.cpp:1: includes "engine/loop/Engine.h"'),
            ('engine/loop/Engine.cpp', '#include "src/common/Manager.h"\n',
             'engine/loop/Engine.cpp:1: includes "src/common/Manager.h"'),
            ('src/common/Const.cpp', '  #  include "src/net/Client.h"\n',
             'src/common/Const.cpp:1: includes "src/net/Client.h"'),
            ('src/net/Client.h', '#include "tests/support/TempDir.h"\n',
             'src/net/Client.h:1: includes "tests/support/TempDir.h": tests/ sits above every layer'),
            ('src/net/Client.h', '#include "src/ui/UIManager.h"\n',
             'which is not in the layer table'),
        ]
        for file, text, expected in cases:
            with self.subTest(file=file, text=text):
                code, out = run({**CLEAN, file: text})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_a_folder_missing_from_the_table_fails(self):
        code, out = run({**CLEAN, 'src/ui/UIManager.h': '#pragma once\n'})
        self.assertEqual(code, 1, out)
        self.assertIn('src/ui: folder not in the layer table', out)

    def test_an_allowance_lets_one_include_through_and_fails_once_unused(self):
        upward = {**CLEAN, 'engine/reflect/Registry.h': '#include "engine/scene/Scene.h"\n'}
        allowed = TABLE + 'allow engine/reflect/Registry.h engine/scene/Scene.h\n'
        self.assertEqual(run(upward, allowed)[0], 0)
        code, out = run(CLEAN, allowed)
        self.assertEqual(code, 1, out)
        self.assertIn('is no longer needed', out)

    def test_a_broken_table_fails(self):
        for table in ['engine/core base\nengine/scene scene\nengine/reflect base\n', 'engine/core a b\n',
                      'engine/core base\nengine/core base\n']:
            with self.subTest(table=table):
                code, out = run({'engine/core/Math.h': ''}, table)
                self.assertEqual(code, 1, out)


if __name__ == '__main__':
    unittest.main()
