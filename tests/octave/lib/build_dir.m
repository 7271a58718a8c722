% builddir = build_dir(): the build directory holding the modules
% (CORVASH_BUILD_DIR, else build/ at the top of the tree), put on the path.
function builddir = build_dir()
  builddir = getenv('CORVASH_BUILD_DIR');
  if isempty(builddir)
    here = fileparts(mfilename('fullpath'));
    builddir = fullfile(here, '..', '..', '..', 'build');
  end
  addpath(builddir);
end
